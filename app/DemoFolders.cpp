#include "app/DemoFolders.h"

#include <QDir>
#include <QFile>

namespace {

QString rootTemplate()
{
    return QDir::tempPath() + QStringLiteral("/vantoro-demo-XXXXXX");
}

} // namespace

DemoFolders::DemoFolders()
    : m_root(rootTemplate())
{
    if (!m_root.isValid()) {
        m_error =
            QStringLiteral("Could not make the demo's folder in %1: %2").arg(QDir::tempPath(), m_root.errorString());
        return;
    }
    const std::pair<const char *, QString> folders[] = {
        {"XDG_DATA_HOME", QStringLiteral("data")},
        {"XDG_CONFIG_HOME", QStringLiteral("config")},
        {"XDG_CACHE_HOME", QStringLiteral("cache")},
        {"TMPDIR", QStringLiteral("tmp")},
    };
    for (const auto &[variable, name] : folders) {
        const QString path = m_root.filePath(name);
        if (!QDir().mkpath(path)) {
            m_error = QStringLiteral("Could not make the demo's folder %1.").arg(path);
            return;
        }
        qputenv(variable, QFile::encodeName(path));
    }
}

DemoFolders::~DemoFolders() = default;
