#pragma once

#include <QString>
#include <QUrl>
#include <QWebEngineUrlRequestInterceptor>

#include <optional>

// Confines what a popup's pages may read from the disk. The web engine lets a local page
// read any file of the machine (fetch, XMLHttpRequest, img, iframe), and navigation checks
// see none of those, so every request of the popup's profile passes through here: a "file:"
// address is let through only when it names something inside the popup's folder after
// percent-decoding, removal of "." and "..", and resolution of symbolic links; a "file:"
// address with a host is refused, and a popup without a folder may read no file at all.
class LocalFileGuard : public QWebEngineUrlRequestInterceptor
{
    Q_OBJECT
public:
    // `folder` empty: no file may be read.
    explicit LocalFileGuard(std::optional<QString> folder, QObject *parent = nullptr);

    void interceptRequest(QWebEngineUrlRequestInfo &info) override;

    // The folder as compared: absolute, with symbolic links resolved.
    const std::optional<QString> &folder() const { return m_folder; }
    bool allows(const QUrl &url) const;

    // Whether a "file:" address names `folder` itself or something below it. `folder` must
    // already be canonical.
    static bool isInside(const QUrl &url, const QString &folder);
    static QString canonicalFolder(const QString &folder);

private:
    std::optional<QString> m_folder;
};
