#pragma once

#include "core/MacRepeater.h"

class JsonChunkReader;

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <map>
#include <optional>

// The record's own JSON form, used by the offline cache. Writing is compact JSON in
// UTF-8; reading is strict: any missing key, wrong type or syntax error rejects the whole
// document.
namespace RepeaterCacheForm {

// The offline cache document.
struct RepeaterCache {
    double date = 0; // seconds since 2001-01-01 00:00:00 UTC
    std::map<QString, MacRepeaterList> sources;

    friend bool operator==(const RepeaterCache &, const RepeaterCache &) = default;
};

// One record as a JSON object with the fourteen field names as keys; "pageURL" is left out
// when the record has no page URL. Doubles are written so that they read back exactly;
// JSON has no infinity or NaN, so those (which the mapping never produces) are written as
// the largest finite value of their sign and as 0.
void appendRecord(QByteArray &out, const MacRepeater &repeater);

// A JSON array of records.
QByteArray writeRecordArray(const MacRepeaterList &repeaters);
std::optional<MacRepeaterList> readRecordArray(QByteArrayView json);
// The array of records at the reader's position in `json` (the document the reader reads), a
// slice at a time as the offline cache is read; nothing when that does not succeed (the
// document may still be valid: the caller then reads it whole).
std::optional<MacRepeaterList> readRecordArray(JsonChunkReader &reader, QByteArrayView json);

// {"date": number, "sources": {key: [records], ...}}; both keys are required.
QByteArray writeCache(const RepeaterCache &cache);
std::optional<RepeaterCache> readCache(QByteArrayView json);

} // namespace RepeaterCacheForm
