#pragma once

#include <QList>
#include <QString>

class QCommandLineOption;
class QCommandLineParser;
class QProcessEnvironment;

// The one place for configuration values. Starts from the build defaults; the
// environment and then command-line flags override them.
struct AppConfig {
    QString serviceHost;   // "host" or "host:port"
    QString projectPage;
    QString crashEndpoint; // empty: crash reporting off
    QString geocoderUrl;
    QString tilesStandard;
    QString tilesStandardAttribution;
    QString tilesSatellite;
    QString tilesSatelliteAttribution;
    QString topoApiBase;
    QString topoAccount;
    QString topoStyle;
    QString topoToken; // secret: never logged or shown
    QString tilesOpenTopo;
    QString tilesOpenTopoAttribution;
    QString caFile; // one extra CA certificate to trust (tests and the demo)

    static AppConfig defaults();

    // Environment variables VANTORO_SERVICE_HOST, VANTORO_CA_FILE, ... (see README).
    void applyEnvironment(const QProcessEnvironment &environment);

    // --service-host and --ca-file.
    static QList<QCommandLineOption> commandLineOptions();
    void applyCommandLine(const QCommandLineParser &parser);

    // The defaults, then the process environment, then the parsed flags.
    static AppConfig load(const QCommandLineParser *parser = nullptr);

    // Empty when the configuration is usable, otherwise one line saying what is wrong.
    QString validationError() const;

    static bool isValidServiceHost(const QString &hostAndPort);
};
