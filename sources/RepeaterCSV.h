#pragma once

#include "core/MacRepeater.h"
#include "sources/CsvTable.h"

#include <QString>
#include <QStringView>

class ServiceEndpoints;

// Comma-separated repeater lists: the GMRS repositories and the user's CSV sources.

// The rows and cells of the text, after CR LF and lone CR have become LF.
CsvTable tokenizeCSV(QStringView text);

// The repeaters of the text, in row order. The header is the first row naming the
// latitude, longitude and frequency columns (trimmed, any case); rows that do not give a
// usable repeater are skipped, and so is everything when there is no header. Every
// record is a GMRS record unless `sourceKey` is the amateur key. Pure; runs on any thread.
MacRepeaterList parseRepeaterCSV(QStringView text, const QString &sourceKey, const ServiceEndpoints &endpoints);
