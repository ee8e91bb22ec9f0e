#pragma once

#include "core/UpdateData.h"

#include <QUrl>

#include <functional>

class QMessageBox;
class QWidget;

// The alert for an announced update: "Update available", "Do you want to update? " followed
// by the update's message, and the buttons "Yes" (opens the update's link) and "No".
namespace UpdateAlert {

// Opens an address in the user's browser (QDesktopServices::openUrl in the program).
using OpenLink = std::function<void(const QUrl &)>;

// The alert, window-modal over `parent`, deleted once closed. Either button, or Escape
// (which counts as "No"), closes it and then calls `closed` (the store's showUpdateMsg back
// to false). "Yes" opens the link first; without a valid web link it only closes.
QMessageBox *create(const UpdateData &update, OpenLink openLink, std::function<void()> closed,
                    QWidget *parent = nullptr);

// "Do you want to update? " followed directly by the message; without a message the version
// stands in, so that the user still learns what is offered.
QString messageText(const UpdateData &update);

} // namespace UpdateAlert
