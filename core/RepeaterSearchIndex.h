#pragma once

#include "core/CancellationCheck.h"
#include "core/MacRepeater.h"
#include "core/SurfaceDistance.h"

#include <QString>
#include <QStringView>

#include <array>
#include <memory>
#include <mutex>
#include <vector>

// A repeater list prepared for the nearby and map searches: per record its kind, its
// position on the unit sphere, its output and input frequencies and its search text folded
// for case-insensitive matching. Preparing is the expensive part, so it is done once per data
// change and shared by every search of that data; a search itself only reads flat arrays.
//
// Thread-safe: the prepared form is built on first use by whichever thread asks first (the
// list and the map search of a new data set usually ask at the same time), and later callers
// wait for it and share it. Hand the index to background work as a
// std::shared_ptr<const RepeaterSearchIndex>.
class RepeaterSearchIndex
{
public:
    // Bits of Prepared::kinds.
    static constexpr quint8 kGMRS = 1;
    static constexpr quint8 kOperational = 2;

    struct Prepared {
        std::vector<quint8> kinds;
        std::vector<SurfaceDistance::UnitVector> positions; // NaN when the coordinate is not finite
        std::vector<double> outputHz;                       // frequency
        std::vector<double> inputHz;                        // frequency + offset
        // The search texts of all records back to back: callsign, city, mode and notes joined
        // by single spaces (empty parts kept), folded. Record i's text is
        // [textStart[i], textStart[i + 1]). textStart has one entry more than there are records.
        QString text;
        std::vector<qsizetype> textStart;
        // How often each of the characters U+0000 to U+00FF occurs in text, to start a match
        // at the needle's rarest character.
        std::array<qsizetype, 256> characterCounts{};
    };

    RepeaterSearchIndex() = default;
    // Keeps the list (shared, not copied); the preparing waits for the first search.
    explicit RepeaterSearchIndex(MacRepeaterList records);

    const MacRepeaterList &records() const { return m_records; }
    qsizetype size() const { return m_records.size(); }

    // The prepared form, built now if no caller built it yet. Nothing when isCancelled reports
    // cancellation while this call builds it (asked every 128 records); the next caller
    // starts over.
    std::shared_ptr<const Prepared> prepared(const CancellationCheck &isCancelled = {}) const;

    // Text in the form the search compares: composed (NFC), so that an accent typed as one
    // character matches the same accent stored as a letter and a combining mark, then
    // Unicode simple case folding, character by character (as QString::toCaseFolded, the same
    // in every locale). Folding keeps the length; "ß" stays "ß" and matches neither "ss" nor
    // "SS", while "ẞ" folds to "ß". Accents stay significant.
    static QString folded(QStringView text);

private:
    MacRepeaterList m_records;
    mutable std::mutex m_mutex;
    mutable std::shared_ptr<const Prepared> m_prepared;
};
