/*
 * Fills the configuration in three layers, each overriding the one before: values compiled into
 * the build, environment variables, then command-line flags. A table ties each variable to its
 * field, and two shared option names tie the flags to theirs. load() runs the layers in that
 * order; validationError() is a separate step that the caller has to take afterwards.
 */
#include "core/AppConfig.h"

#include "BuildConfig.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QUrl>

namespace {

// A variable name with a pointer to the member it sets, so one loop can serve all the fields.
struct Binding {
    const char *variable;
    QString AppConfig::*field;
};

// A field without a row here cannot be set from the environment.
const Binding kEnvironment[] = {
    {"VANTORO_SERVICE_HOST", &AppConfig::serviceHost},
    {"VANTORO_PROJECT_PAGE", &AppConfig::projectPage},
    {"VANTORO_CRASH_ENDPOINT", &AppConfig::crashEndpoint},
    {"VANTORO_GEOCODER_URL", &AppConfig::geocoderUrl},
    {"VANTORO_TILES_STANDARD", &AppConfig::tilesStandard},
    {"VANTORO_TILES_STANDARD_ATTRIBUTION", &AppConfig::tilesStandardAttribution},
    {"VANTORO_TILES_SATELLITE", &AppConfig::tilesSatellite},
    {"VANTORO_TILES_SATELLITE_ATTRIBUTION", &AppConfig::tilesSatelliteAttribution},
    {"VANTORO_TOPO_API_BASE", &AppConfig::topoApiBase},
    {"VANTORO_TOPO_ACCOUNT", &AppConfig::topoAccount},
    {"VANTORO_TOPO_STYLE", &AppConfig::topoStyle},
    {"VANTORO_TOPO_TOKEN", &AppConfig::topoToken},
    {"VANTORO_TILES_OPEN_TOPO", &AppConfig::tilesOpenTopo},
    {"VANTORO_TILES_OPEN_TOPO_ATTRIBUTION", &AppConfig::tilesOpenTopoAttribution},
    {"VANTORO_CA_FILE", &AppConfig::caFile},
};

// Used both to declare the options and to read them back, so the two sides cannot drift apart.
const QString kServiceHostOption = QStringLiteral("service-host");
const QString kCaFileOption = QStringLiteral("ca-file");

} // namespace

// The caFile field has no build value and stays empty, which validationError() accepts as no extra
// certificate.
AppConfig AppConfig::defaults()
{
    AppConfig config;
    config.serviceHost = QString::fromUtf8(BuildConfig::serviceHost);
    config.projectPage = QString::fromUtf8(BuildConfig::projectPage);
    config.crashEndpoint = QString::fromUtf8(BuildConfig::crashEndpoint);
    config.geocoderUrl = QString::fromUtf8(BuildConfig::geocoderUrl);
    config.tilesStandard = QString::fromUtf8(BuildConfig::tilesStandard);
    config.tilesStandardAttribution = QString::fromUtf8(BuildConfig::tilesStandardAttribution);
    config.tilesSatellite = QString::fromUtf8(BuildConfig::tilesSatellite);
    config.tilesSatelliteAttribution = QString::fromUtf8(BuildConfig::tilesSatelliteAttribution);
    config.topoApiBase = QString::fromUtf8(BuildConfig::topoApiBase);
    config.topoAccount = QString::fromUtf8(BuildConfig::topoAccount);
    config.topoStyle = QString::fromUtf8(BuildConfig::topoStyle);
    config.topoToken = QString::fromUtf8(BuildConfig::topoToken);
    config.tilesOpenTopo = QString::fromUtf8(BuildConfig::tilesOpenTopo);
    config.tilesOpenTopoAttribution = QString::fromUtf8(BuildConfig::tilesOpenTopoAttribution);
    return config;
}

void AppConfig::applyEnvironment(const QProcessEnvironment &environment)
{
    for (const Binding &binding : kEnvironment) {
        const QString name = QString::fromLatin1(binding.variable);
        // The test is for presence, not content: a variable set to nothing replaces the default
        // with an empty text. An empty VANTORO_CRASH_ENDPOINT, for example, turns crash reporting
        // off.
        if (environment.contains(name))
            this->*binding.field = environment.value(name);
    }
}

QList<QCommandLineOption> AppConfig::commandLineOptions()
{
    return {
        QCommandLineOption(kServiceHostOption,
                           QStringLiteral("Use HOST[:PORT] as the Dovrel service host."),
                           QStringLiteral("HOST[:PORT]")),
        QCommandLineOption(kCaFileOption,
                           QStringLiteral("Trust the CA certificate in PEM in addition to the system's."),
                           QStringLiteral("PEM")),
    };
}

// The parser must already know the options from commandLineOptions() and have parsed the
// arguments. A flag that was not given leaves the field as the earlier layers set it.
void AppConfig::applyCommandLine(const QCommandLineParser &parser)
{
    if (parser.isSet(kServiceHostOption))
        serviceHost = parser.value(kServiceHostOption);
    if (parser.isSet(kCaFileOption))
        caFile = parser.value(kCaFileOption);
}

AppConfig AppConfig::load(const QCommandLineParser *parser)
{
    AppConfig config = defaults();
    config.applyEnvironment(QProcessEnvironment::systemEnvironment());
    // Without a parser the result is the defaults plus the environment.
    if (parser)
        config.applyCommandLine(*parser);
    return config;
}

// Reports one problem at a time, the host before the certificate file. The file is looked up on
// disk at the time of the call, so the answer can change later.
QString AppConfig::validationError() const
{
    if (!isValidServiceHost(serviceHost))
        return QStringLiteral("Invalid service host \"%1\": expected HOST or HOST:PORT.").arg(serviceHost);
    if (!caFile.isEmpty() && !QFileInfo(caFile).isReadable())
        return QStringLiteral("Cannot read the CA certificate file \"%1\".").arg(caFile);
    return {};
}

bool AppConfig::isValidServiceHost(const QString &hostAndPort)
{
    if (hostAndPort.isEmpty())
        return false;
    for (const QChar c : hostAndPort) {
        // These characters would end the host part or move it. The check is needed beside the URL
        // test below, which does not look at the query or the fragment: "host?x" would otherwise
        // get through.
        if (c.isSpace() || c == u'/' || c == u'@' || c == u'?' || c == u'#' || c == u'\\')
            return false;
    }
    // Strict mode refuses malformed text instead of repairing it. The parser also catches a port
    // out of range, such as "localhost:70000", and the host test catches a port without a host,
    // such as ":443".
    const QUrl url(QStringLiteral("https://") + hostAndPort, QUrl::StrictMode);
    return url.isValid() && !url.host().isEmpty() && url.path().isEmpty() && url.userInfo().isEmpty();
}
