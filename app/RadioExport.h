#pragma once

#include "core/ChirpCsvExport.h"
#include "core/MacRepeater.h"

#include <QDate>
#include <QString>

#include <optional>

class QWidget;

// File → "Export for Radio…": the list as it is shown (or the selected repeater) written as a
// CSV file the radio programming tool imports, through a save dialog, then a short report.
namespace RadioExport {

// "Vantoro PLACE DATE.csv": PLACE is the nearest listed repeater's city, else "repeaters".
QString defaultFileName(const MacRepeaterList &shown, const QDate &date);
// "Wrote N channels to NAME.", then what could not be read or written, if anything.
QString confirmationText(const ChirpCsvExport &result, const QString &fileName);

// Asks what to export (when a repeater is selected) and where, writes the file and reports.
void run(QWidget *parent, const MacRepeaterList &shown, const std::optional<MacRepeater> &selected);

} // namespace RadioExport
