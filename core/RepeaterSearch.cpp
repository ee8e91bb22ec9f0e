#include "core/RepeaterSearch.h"

#include "core/CodePointOrder.h"
#include "core/NumberText.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// The folded search text, and the two of its characters a match is looked for by: the two
// that are rarest in the prepared texts, so that few places need a full comparison. For a
// single character both are that character.
struct Needle {
    QString text;
    qsizetype anchor = 0;
    qsizetype guard = 0;
};

Needle makeNeedle(QStringView trimmedQuery, const Prepared &prepared)
{
    Needle needle{RepeaterSearchIndex::folded(trimmedQuery), 0, 0};
    constexpr qsizetype kNone = std::numeric_limits<qsizetype>::max();
    qsizetype fewest = kNone;
    qsizetype secondFewest = kNone;
    for (qsizetype i = 0; i < needle.text.size(); ++i) {
        const char16_t c = needle.text[i].unicode();
        // Characters beyond U+00FF are not counted; they are rare in these texts.
        const qsizetype count = c < 256 ? prepared.characterCounts[c] : 0;
        if (count < fewest) {
            secondFewest = fewest;
            needle.guard = needle.anchor;
            fewest = count;
            needle.anchor = i;
        } else if (count < secondFewest) {
            secondFewest = count;
            needle.guard = i;
        }
    }
    if (needle.text.size() == 1)
        needle.guard = needle.anchor;
    return needle;
}

// The first start in [from, limit) at which the needle's anchor and guard characters stand in
// `text`, or `limit`. The text holds every character a start below `limit` can reach.
qsizetype nextCandidate(const char16_t *text, const Needle &needle, qsizetype from, qsizetype limit)
{
    const char16_t anchor = needle.text[needle.anchor].unicode();
    const char16_t guard = needle.text[needle.guard].unicode();
#if defined(__SSE2__)
    // Sixteen starts at a time: both characters compared at once, one bit pair per start.
    const __m128i anchors = _mm_set1_epi16(static_cast<short>(anchor));
    const __m128i guards = _mm_set1_epi16(static_cast<short>(guard));
    const auto matches = [&](qsizetype at) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(text + at + needle.anchor));
        const __m128i g = _mm_loadu_si128(reinterpret_cast<const __m128i *>(text + at + needle.guard));
        return static_cast<quint32>(
            _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi16(a, anchors), _mm_cmpeq_epi16(g, guards))));
    };
    for (; from + 16 <= limit; from += 16) {
        const quint32 mask = matches(from) | (matches(from + 8) << 16);
        if (mask != 0)
            return from + std::countr_zero(mask) / 2;
    }
#endif
    for (; from < limit; ++from) {
        if (text[from + needle.anchor] == anchor && text[from + needle.guard] == guard)
            return from;
    }
    return limit;
}

// Sets hits[r - first] for the shown records r of [first, last) whose text contains the
// needle. One scan over the texts of the whole range; a record is left as soon as it has a
// hit, and the texts of hidden records are skipped.
void findText(const Prepared &prepared, const Needle &needle, const ShownKinds &shown, qsizetype first, qsizetype last,
              bool *hits)
{
    const auto nextShown = [&](qsizetype record) {
        while (record < last && !shown[prepared.kinds[size_t(record)]])
            ++record;
        return record;
    };
    const std::vector<qsizetype> &start = prepared.textStart;
    const char16_t *const text = reinterpret_cast<const char16_t *>(prepared.text.utf16());
    const char16_t *const needleText = reinterpret_cast<const char16_t *>(needle.text.utf16());
    const qsizetype length = needle.text.size();
    // A match starting at or beyond this would run past the last record's text.
    const qsizetype limit = start[size_t(last)] - length + 1;

    qsizetype record = nextShown(first);
    if (record == last)
        return;
    // Invariant: `from` lies within or after the text of `record`.
    qsizetype from = start[size_t(record)];
    while (from < limit) {
        const qsizetype at = nextCandidate(text, needle, from, limit);
        if (at >= limit)
            return;
        while (start[size_t(record) + 1] <= at)
            ++record;
        if (shown[prepared.kinds[size_t(record)]]) {
            const bool withinRecord = at + length <= start[size_t(record) + 1];
            if (!withinRecord || std::memcmp(text + at, needleText, size_t(length) * sizeof(char16_t)) != 0) {
                from = at + 1;
                continue;
            }
            hits[record - first] = true;
        }
        record = nextShown(record + 1);
        if (record == last)
            return;
        from = start[size_t(record)];
    }
}

struct Candidate {
    double distance;
    quint32 position;
};

} // namespace

std::optional<RepeaterSelection> RepeaterSearch::filterRepeaters(const SearchSnapshot &snapshot, FilterMode mode,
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
    // Map mode keeps only positions, in the order of the list; list mode needs distances to
    // sort by.
    std::vector<quint32> positions;
    std::vector<Candidate> candidates;
    if (!listMode)
        positions.reserve(size_t(count));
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
                positions.push_back(quint32(position));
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
            candidates.push_back({distance, quint32(position)});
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

    if (listMode) {
        positions.reserve(candidates.size());
        for (const Candidate &candidate : candidates)
            positions.push_back(candidate.position);
    } else if (qsizetype(positions.size()) == count) {
        return RepeaterSelection(records);
    } else if (positions.size() < positions.capacity() / 2) {
        positions.shrink_to_fit(); // room was made for every record; a query keeps few
    }
    return RepeaterSelection(records, std::move(positions));
}

QString RepeaterSearch::mapFilterKey(qint64 dataRevision, const SearchSnapshot &snapshot)
{
    const auto flag = [](bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); };
    return QString::number(dataRevision) + u':' + flag(snapshot.showAmateur) + u':' + flag(snapshot.showGMRS) + u':' +
           flag(snapshot.showUnavailable) + u':' + snapshot.query;
}
