#pragma once

#include <QUrl>

#include <functional>

// Opens an address outside the program (the web browser, the e-mail program). The widgets take
// one so that tests can see what would have been opened; false when nothing could open it.
using UrlOpener = std::function<bool(const QUrl &url)>;

// The desktop's handler for the address's scheme.
UrlOpener desktopUrlOpener();
