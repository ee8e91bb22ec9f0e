/*
 * Builds the update alert without showing it; the caller opens it. The text comes from
 * messageText(), and a single handler on the box's finished signal deals with every way of
 * closing: it opens the link if "Yes" was clicked, then tells the caller.
 */
#include "app/UpdateAlert.h"

#include <QMessageBox>
#include <QPushButton>

namespace UpdateAlert {

// The message wins over the version. With no message and version 2.1 the result is "Do you want to
// update? Version 2.1 is available."; with neither, only the question remains.
QString messageText(const UpdateData &update)
{
    const QString prefix = QStringLiteral("Do you want to update? ");
    if (update.message)
        return prefix + *update.message;
    if (update.version)
        return prefix + QStringLiteral("Version %1 is available.").arg(*update.version);
    return prefix;
}

QMessageBox *create(const UpdateData &update, OpenLink openLink, std::function<void()> closed, QWidget *parent)
{
    auto *alert = new QMessageBox(parent);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    // Blocks only the parent window and its ancestors, not the whole program.
    alert->setWindowModality(Qt::WindowModal);
    alert->setIcon(QMessageBox::Information);
    alert->setWindowTitle(QStringLiteral("Update available"));
    alert->setText(QStringLiteral("Update available"));
    alert->setInformativeText(messageText(update));
    alert->setTextFormat(Qt::PlainText);
    // QMessageBox sizes itself to its shortest line; a release note reads better wider.
    alert->setStyleSheet(QStringLiteral("QLabel#qt_msgbox_informativelabel { min-width: 340px; }"));
    QPushButton *yes = alert->addButton(QStringLiteral("Yes"), QMessageBox::YesRole);
    alert->addButton(QStringLiteral("No"), QMessageBox::NoRole);
    alert->setDefaultButton(yes);

    const QUrl link = update.link ? QUrl(*update.link, QUrl::StrictMode) : QUrl();
    const bool webLink =
        link.isValid() && (link.scheme() == QLatin1String("https") || link.scheme() == QLatin1String("http"));
    // finished is emitted for either button and for Escape, so `closed` runs however the alert
    // ends. The lambda owns the link and both callbacks, so nothing of the caller's `update` has
    // to outlive create(). Empty callbacks are skipped.
    QObject::connect(alert, &QMessageBox::finished, alert,
                     [alert, yes, link, webLink, openLink = std::move(openLink), closed = std::move(closed)] {
                         if (alert->clickedButton() == yes && webLink && openLink)
                             openLink(link);
                         if (closed)
                             closed();
                     });
    return alert;
}

} // namespace UpdateAlert
