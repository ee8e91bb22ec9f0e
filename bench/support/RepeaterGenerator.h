#pragma once

#include "core/MacRepeater.h"

#include <QByteArray>
#include <QString>

#include <cstdint>

// Deterministic sample data for the benchmarks: repeaters spread over North America with
// plausible callsigns, cities, frequencies, offsets, tones and notes. The same seed and
// count always give the same bytes.
class RepeaterGenerator
{
public:
    explicit RepeaterGenerator(std::uint64_t seed = 1)
        : m_seed(seed)
    {}

    // An amateur directory reply: a JSON array of `count` objects (about 550 bytes each)
    // with frequencies and offsets in hertz, integer ids and a few fields the mapping
    // does not read.
    QByteArray amateurDirectory(qsizetype count) const;

    // The records repeaterFromRecord builds from amateurDirectory(count) for the source
    // "ham" with page addresses on `serviceHost`.
    MacRepeaterList amateurRepeaters(qsizetype count, const QString &serviceHost = QStringLiteral("dovrel.com")) const;

    // A GMRS repository CSV text: a header row (latitude, longitude, frequency, offset,
    // callsign, city, mode, encode, decode, description, id, url, operational) and `count`
    // data rows with frequency and offset in megahertz. Descriptions with commas, quotes
    // or line breaks are quoted.
    QByteArray gmrsCsv(qsizetype count) const;

    // Hostile CSV texts of about `bytes` bytes, the shapes that cost a reader most.
    enum class CsvShape {
        emptyCellsWithoutHeader, // one row of commas only: millions of empty cells
        wideHeader,              // a header of millions of empty columns, the three names last
        wideDataRows,            // a normal header, then rows of a million empty cells each
        oneHugeCell,             // a normal header, then one row with one enormous cell
        deepQuoting,             // a normal header, then one cell of doubled quotes
        emptyLines,              // a normal header, then nothing but line ends
    };
    static QByteArray hostileCsv(CsvShape shape, qsizetype bytes);

private:
    std::uint64_t m_seed;
};
