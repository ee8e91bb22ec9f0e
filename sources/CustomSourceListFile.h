#pragma once

#include "sources/CustomRepeaterSource.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QList>

#include <optional>

// The custom source list file: a JSON array with one object per source, in list order:
// {"id": UUID text, "url": text, "updated": seconds since 2001 (absent until a download
// succeeded), "repeaters": [records in the offline-cache form]}. Safe from any thread.
namespace CustomSourceListFile {

// Compact JSON in UTF-8; ids in upper case.
QByteArray write(const QList<CustomRepeaterSource> &sources);

// Nothing when the bytes are not valid JSON of that shape: any entry without an id, an
// address or its repeaters, or with a value of the wrong type, rejects the whole list.
std::optional<QList<CustomRepeaterSource>> read(QByteArrayView json);

// The UUID in its 36-character upper-case form.
QString idText(const QUuid &id);

// A moment as the file writes it: seconds since 2001-01-01 00:00:00 UTC.
double dateValue(const QDateTime &moment);

} // namespace CustomSourceListFile
