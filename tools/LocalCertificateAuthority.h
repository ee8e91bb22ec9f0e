#pragma once

#include <QSslCertificate>
#include <QSslKey>
#include <QString>
#include <QTemporaryDir>

// A throw-away certificate authority and one server certificate it signed for 127.0.0.1 and
// localhost, made with the openssl program in a temporary folder that lives as long as this
// object. Only for the local fake service: the CA's key never leaves that folder.
class LocalCertificateAuthority
{
public:
    LocalCertificateAuthority() = default;
    LocalCertificateAuthority(const LocalCertificateAuthority &) = delete;
    LocalCertificateAuthority &operator=(const LocalCertificateAuthority &) = delete;

    // Runs openssl (blocking, well under a second). Returns an empty text on success.
    QString create();

    bool isValid() const { return !m_serverCertificate.isNull() && !m_serverKey.isNull(); }
    // PEM file of the CA certificate, for a client that should trust the server.
    QString caCertificatePath() const;
    const QSslCertificate &serverCertificate() const { return m_serverCertificate; }
    const QSslKey &serverKey() const { return m_serverKey; }

private:
    QTemporaryDir m_folder;
    QSslCertificate m_serverCertificate;
    QSslKey m_serverKey;
};
