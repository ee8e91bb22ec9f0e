/*
 * Leads an export from the choice of repeaters through the save dialog to the written file and a
 * report. run does the asking and writing; the other two functions only build texts from their
 * arguments. Cancelling either dialog ends the run before anything is written.
 */
#include "app/RadioExport.h"

#include "core/RepeaterSelection.h"
#include "platform/AtomicFile.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardPaths>

namespace RadioExport {

// A city such as "Winston/Salem" becomes "WinstonSalem". The fallback is tested after the removal,
// so a city made up only of removed characters also gives "repeaters".
QString defaultFileName(const MacRepeaterList &shown, const QDate &date)
{
    QString place = shown.isEmpty() ? QString() : shown.first().city.simplified();
    // Keep the name portable: no folder separators or characters file managers choke on.
    place.remove(QRegularExpression(QStringLiteral("[/\\\\:*?\"<>|\\x00-\\x1f]")));
    if (place.isEmpty())
        place = QStringLiteral("repeaters");
    // Both texts go in with one arg call, so a "%2" within the city stays as it is instead of
    // taking the date.
    return QStringLiteral("Vantoro %1 %2.csv").arg(place, date.toString(Qt::ISODate));
}

QString confirmationText(const ChirpCsvExport &result, const QString &fileName)
{
    // The file name goes in with the last arg call, so a percent sign and digit in it are not
    // taken for a placeholder.
    QString text = QStringLiteral("Wrote %1 %2 to %3.")
                       .arg(result.channels)
                       .arg(result.channels == 1 ? QStringLiteral("channel") : QStringLiteral("channels"), fileName);
    // Two such texts add "2 tone texts could not be read; they are in the channel comments as
    // written."
    if (result.unreadableTones > 0)
        text += QStringLiteral(" %1 tone %2 could not be read; %3 in the channel comments as written.")
                    .arg(result.unreadableTones)
                    .arg(result.unreadableTones == 1 ? QStringLiteral("text") : QStringLiteral("texts"),
                         result.unreadableTones == 1 ? QStringLiteral("it is") : QStringLiteral("they are"));
    if (result.skipped > 0)
        text += QStringLiteral(" %1 %2 without a usable frequency %3 left out.")
                    .arg(result.skipped)
                    .arg(result.skipped == 1 ? QStringLiteral("repeater") : QStringLiteral("repeaters"),
                         result.skipped == 1 ? QStringLiteral("was") : QStringLiteral("were"));
    return text;
}

void run(QWidget *parent, const MacRepeaterList &shown, const std::optional<MacRepeater> &selected)
{
    // Without a selection there is nothing to ask, and the whole shown list is exported.
    MacRepeaterList chosen = shown;
    if (selected) {
        QMessageBox ask(QMessageBox::Question, QStringLiteral("Export for Radio"),
                        QStringLiteral("Which repeaters do you want to export?"), QMessageBox::Cancel, parent);
        QPushButton *all = ask.addButton(QStringLiteral("All Shown (%1)").arg(shown.size()), QMessageBox::AcceptRole);
        QPushButton *one =
            ask.addButton(QStringLiteral("Selected Repeater (%1)").arg(selected->callsign), QMessageBox::AcceptRole);
        // A repeater can be selected while the list is empty; then only the single export is
        // offered, and it becomes the default.
        all->setEnabled(!shown.isEmpty());
        ask.setDefaultButton(shown.isEmpty() ? one : all);
        ask.exec();
        // The clicked button decides, not the result of exec. Cancel and closing the box match
        // neither button and end the export.
        if (ask.clickedButton() == one)
            chosen = MacRepeaterList{*selected};
        else if (ask.clickedButton() != all)
            return;
    }
    if (chosen.isEmpty()) {
        QMessageBox::information(parent, QStringLiteral("Export for Radio"),
                                 QStringLiteral("There are no repeaters in the list to export. Move the map or change "
                                                "the search first."));
        return;
    }
    // The home folder stands in when the system names no documents folder. The suggested name
    // comes from the chosen repeaters, so a single export carries that repeater's city.
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    const QString path = QFileDialog::getSaveFileName(
        parent, QStringLiteral("Export for Radio"),
        QDir(folder.isEmpty() ? QDir::homePath() : folder).filePath(defaultFileName(chosen, QDate::currentDate())),
        QStringLiteral("CSV files (*.csv)"));
    if (path.isEmpty())
        return;
    const ChirpCsvExport result = ChirpCsv::exportList(RepeaterSelection(chosen));
    // A value here is the error text; an empty optional means the file was written.
    if (const std::optional<QString> error = AtomicFile::write(path, result.csv)) {
        QMessageBox::warning(parent, QStringLiteral("Export for Radio"),
                             QStringLiteral("The file could not be written: %1").arg(*error));
        return;
    }
    QMessageBox::information(parent, QStringLiteral("Export for Radio"),
                             confirmationText(result, QFileInfo(path).fileName()));
}

} // namespace RadioExport
