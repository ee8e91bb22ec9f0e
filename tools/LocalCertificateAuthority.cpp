/*
 * Creates a test CA and a server certificate by running the openssl command line program three
 * times in a temporary folder. create() writes the configuration, runs the steps in order, stops
 * at the first error and then loads the server's certificate and key into memory. Errors travel as
 * texts, with an empty one meaning success. The CA certificate stays a file, and its path is what
 * clients are given.
 */
#include "tools/LocalCertificateAuthority.h"

#include <QFile>
#include <QProcess>
#include <QRandomGenerator>

namespace {

// Applies to starting and to finishing separately, for each openssl run, so a hanging program
// blocks the caller for that long.
constexpr int kOpensslTimeoutMs = 30000;
const char kValidDays[] = "30";

// One file serves all steps: the requests read [req], while [authority] and [server] are picked by
// the -extensions option. Without "prompt = no" openssl would ask for the subject and wait for
// input.
const char kConfiguration[] = R"([req]
distinguished_name = subject
prompt = no

[subject]
CN = Vantoro Local Test CA

[authority]
basicConstraints = critical, CA:TRUE
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash

[server]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature, keyEncipherment
extendedKeyUsage = serverAuth
subjectAltName = IP:127.0.0.1, DNS:localhost
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
)";

QString runOpenssl(const QString &folder, const QStringList &arguments)
{
    QProcess process;
    process.setWorkingDirectory(folder);
    // openssl writes its complaints to standard error; merging the channels lets the failure
    // message below include them.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("openssl"), arguments);
    if (!process.waitForStarted(kOpensslTimeoutMs))
        return QStringLiteral("The openssl program could not be started; it is needed for the local certificates.");
    if (!process.waitForFinished(kOpensslTimeoutMs)) {
        // Waits for the killed process to end, so the QProcess is not destroyed while its program
        // still runs.
        process.kill();
        process.waitForFinished();
        return QStringLiteral("The openssl program did not finish.");
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return QStringLiteral("openssl %1 failed: %2")
            .arg(arguments.value(0), QString::fromLocal8Bit(process.readAll()).trimmed());
    return {};
}

// An unreadable file gives empty data, which loads as a null certificate or key and is caught by
// isValid() in create().
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

QString LocalCertificateAuthority::caCertificatePath() const
{
    return m_folder.filePath(QStringLiteral("ca.pem"));
}

QString LocalCertificateAuthority::create()
{
    if (!m_folder.isValid())
        return QStringLiteral("No temporary folder for the local certificates: %1").arg(m_folder.errorString());
    const QString folder = m_folder.path();
    {
        // The block closes the file, and so flushes it, before openssl reads it.
        QFile configuration(m_folder.filePath(QStringLiteral("openssl.cnf")));
        if (!configuration.open(QIODevice::WriteOnly) || configuration.write(kConfiguration) < 0)
            return QStringLiteral("Cannot write the openssl configuration: %1").arg(configuration.errorString());
    }

    // -nodes leaves the keys unencrypted, so neither openssl nor the loading below needs a
    // passphrase.
    const QStringList newEcKey = {QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                                  QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
    const QString days = QString::fromLatin1(kValidDays);
    // Random because the issuer name is the same on every run, and issuer and serial together
    // identify a certificate. The shift leaves at most 63 bits, so the largest value is
    // 0x7fffffffffffffff.
    const QString serial = QStringLiteral("0x%1").arg(QRandomGenerator::global()->generate64() >> 1, 0, 16);

    // The order matters: the first step makes the self-signed CA, the second the server's key and
    // signing request, and the third signs that request with the CA's files. The bare file names
    // work because each run starts in the temporary folder.
    const QList<QStringList> steps = {
        QStringList{QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-config"),
                    QStringLiteral("openssl.cnf"), QStringLiteral("-extensions"), QStringLiteral("authority")} +
            newEcKey +
            QStringList{QStringLiteral("-keyout"), QStringLiteral("ca.key"), QStringLiteral("-out"),
                        QStringLiteral("ca.pem"), QStringLiteral("-days"), days},
        QStringList{QStringLiteral("req"), QStringLiteral("-new"), QStringLiteral("-config"),
                    QStringLiteral("openssl.cnf"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1")} +
            newEcKey +
            QStringList{QStringLiteral("-keyout"), QStringLiteral("server.key"), QStringLiteral("-out"),
                        QStringLiteral("server.csr")},
        QStringList{QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), QStringLiteral("server.csr"),
                    QStringLiteral("-CA"), QStringLiteral("ca.pem"), QStringLiteral("-CAkey"), QStringLiteral("ca.key"),
                    QStringLiteral("-set_serial"), serial, QStringLiteral("-days"), days, QStringLiteral("-extfile"),
                    QStringLiteral("openssl.cnf"), QStringLiteral("-extensions"), QStringLiteral("server"),
                    QStringLiteral("-out"), QStringLiteral("server.pem")},
    };
    for (const QStringList &step : steps) {
        const QString error = runOpenssl(folder, step);
        if (!error.isEmpty())
            return error;
    }

    m_serverCertificate = QSslCertificate(readFile(m_folder.filePath(QStringLiteral("server.pem"))), QSsl::Pem);
    // The algorithm given here must match the key type requested in newEcKey, or the key loads as
    // null.
    m_serverKey = QSslKey(readFile(m_folder.filePath(QStringLiteral("server.key"))), QSsl::Ec, QSsl::Pem);
    if (!isValid())
        return QStringLiteral("The certificates made by openssl could not be read.");
    return {};
}
