#include "core/RepeaterSearch.h"

#include "core/CodePointOrder.h"
#include "core/NumberText.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

using Prepared = RepeaterSearchIndex::Prepared;

constexpr qsizetype kCancellationStride = 128;
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// Which of the four kinds (RepeaterSearchIndex::kGMRS | kOperational) the settings show.
using ShownKinds = std::array<bool, 4>;

ShownKinds shownKinds(const SearchSnapshot &snapshot)
{
    ShownKinds shown{};
    for (quint8 kind = 0; kind < 4; ++kind) {
        const bool typeShown = (kind & RepeaterSearchIndex::kGMRS) ? snapshot.showGMRS : snapshot.showAmateur;
        const bool availabilityShown = (kind & RepeaterSearchIndex::kOperational) || snapshot.showUnavailable;
        shown[kind] = typeShown && availabilityShown;
    }
    return shown;
}

// The folded search text and the character a match is looked for by: the one that is
// rarest in the prepared texts, so that few places need a full comparison.
struct Needle {
    QString text;
    qsizetype anchor = 0;
};

Needle makeNeedle(QStringView trimmedQuery, const Prepared &prepared)
{
    Needle needle{RepeaterSearchIndex::folded(trimmedQuery), 0};
    qsizetype fewest = std::numeric_limits<qsizetype>::max();
    for (qsizetype i = 0; i < needle.text.size(); ++i) {
        const char16_t c = needle.text[i].unicode();
        // Characters beyond U+00FF are not counted; they are rare in these texts.
        const qsizetype count = c < 256 ? prepared.characterCounts[c] : 0;
        if (count < fewest) {
            fewest = count;
            needle.anchor = i;
        }
    }
    return needle;
}

// Sets hits[r - first] for the shown records r of [first, last) whose text contains the
// needle. One scan over the texts of the whole range for the anchor character; a record is
// left as soon as it has a hit.
void findText(const Prepared &prepared, const Needle &needle, const ShownKinds &shown, qsizetype first, qsizetype last,
              bool *hits)
{
    const auto nextShown = [&](qsizetype record) {
        while (record < last && !shown[prepared.kinds[size_t(record)]])
            ++record;
        return record;
    };
    const std::vector<qsizetype> &start = prepared.textStart;
    const char16_t *const base = reinterpret_cast<const char16_t *>(prepared.text.utf16());
    const qsizetype end = start[size_t(last)];
    const QStringView texts(base, end);
    const char16_t *const needleText = reinterpret_cast<const char16_t *>(needle.text.utf16());
    const qsizetype length = needle.text.size();
    const qsizetype anchor = needle.anchor;
    const QChar anchorCharacter = needle.text[anchor];

    qsizetype record = nextShown(first);
    if (record == last)
        return;
    // Invariant: `from` lies at least `anchor` past the start of `record`'s text.
    qsizetype from = start[size_t(record)] + anchor;
    while (from < end) {
        const qsizetype found = texts.indexOf(anchorCharacter, from);
        if (found < 0)
            return;
        const qsizetype matchStart = found - anchor;
        while (start[size_t(record) + 1] <= matchStart)
            ++record;
        const bool whole = matchStart + length <= start[size_t(record) + 1];
        if (shown[prepared.kinds[size_t(record)]] && whole &&
            std::memcmp(base + matchStart, needleText, size_t(length) * sizeof(char16_t)) == 0) {
            hits[record - first] = true;
        } else if (shown[prepared.kinds[size_t(record)]]) {
            from = found + 1;
            continue;
        }
        record = nextShown(record + 1);
        if (record == last)
            return;
        from = start[size_t(record)] + anchor;
    }
}

struct Candidate {
    double distance;
    qsizetype position;
};

} // namespace

std::optional<MacRepeaterList> RepeaterSearch::filterRepeaters(const SearchSnapshot &snapshot, FilterMode mode,
                                                               const CancellationCheck &isCancelled)
{
    static const auto noRepeaters = std::make_shared<const RepeaterSearchIndex>();
    const RepeaterSearchIndex &index = snapshot.repeaters ? *snapshot.repeaters : *noRepeaters;
    const std::shared_ptr<const Prepared> prepared = index.prepared(isCancelled);
    if (!prepared)
        return std::nullopt;

    const QString text = snapshot.query.trimmed();
    const bool hasQuery = !text.isEmpty();
    std::optional<double> targetHz;
    Needle needle;
    if (hasQuery) {
        if (const auto megahertz = NumberText::read(text))
            targetHz = *megahertz * 1000000;
        needle = makeNeedle(text, *prepared);
    }
    const bool listMode = mode == FilterMode::list;
    const bool limitRadius = listMode && !hasQuery;
    const ShownKinds shown = shownKinds(snapshot);
    const SurfaceDistance::UnitVector center =
        SurfaceDistance::unitVector(snapshot.center.latitude, snapshot.center.longitude);
    // Rules out the far records before any asin; the exact test is on the metres below.
    const double chordLimit = SurfaceDistance::squaredChordForMeters(kNearbyRadiusMeters) * (1 + 1e-6);

    const qsizetype count = index.size();
    std::vector<Candidate> candidates;
    if (!listMode)
        candidates.reserve(size_t(count));
    std::array<bool, kCancellationStride> hits{};
    for (qsizetype first = 0; first < count; first += kCancellationStride) {
        if (cancellationRequested(isCancelled))
            return std::nullopt;
        const qsizetype last = std::min(first + kCancellationStride, count);
        if (hasQuery) {
            hits.fill(false);
            findText(*prepared, needle, shown, first, last, hits.data());
        }
        for (qsizetype position = first; position < last; ++position) {
            const auto i = size_t(position);
            if (!shown[prepared->kinds[i]])
                continue;
            if (hasQuery && !hits[size_t(position - first)]) {
                if (!targetHz || !(std::abs(prepared->outputHz[i] - *targetHz) < kFrequencyToleranceHz ||
                                   std::abs(prepared->inputHz[i] - *targetHz) < kFrequencyToleranceHz))
                    continue;
            }
            if (!listMode) {
                candidates.push_back({0, position});
                continue;
            }
            const double chord = SurfaceDistance::squaredChord(prepared->positions[i], center);
            if (limitRadius && !(chord <= chordLimit))
                continue;
            double distance = SurfaceDistance::metersForSquaredChord(chord);
            if (std::isnan(distance))
                distance = kInfinity;
            if (limitRadius && distance > kNearbyRadiusMeters)
                continue;
            candidates.push_back({distance, position});
        }
    }
    if (cancellationRequested(isCancelled))
        return std::nullopt;

    const MacRepeaterList &records = index.records();
    if (listMode) {
        std::sort(candidates.begin(), candidates.end(), [&records](const Candidate &a, const Candidate &b) {
            if (a.distance != b.distance)
                return a.distance < b.distance;
            const int order = compareCodePoints(records[a.position].id, records[b.position].id);
            return order != 0 ? order < 0 : a.position < b.position;
        });
    }
    if (cancellationRequested(isCancelled))
        return std::nullopt;

    // Everything passed: the list itself, shared instead of copied.
    if (!listMode && qsizetype(candidates.size()) == count)
        return records;
    MacRepeaterList result;
    result.reserve(qsizetype(candidates.size()));
    for (const Candidate &candidate : candidates)
        result.append(records[candidate.position]);
    return result;
}

QString RepeaterSearch::mapFilterKey(qint64 dataRevision, const SearchSnapshot &snapshot)
{
    const auto flag = [](bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); };
    return QString::number(dataRevision) + u':' + flag(snapshot.showAmateur) + u':' + flag(snapshot.showGMRS) + u':' +
           flag(snapshot.showUnavailable) + u':' + snapshot.query;
}
