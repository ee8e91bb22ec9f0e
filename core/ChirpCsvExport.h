#pragma once

#include "core/MacRepeater.h"
#include "core/RepeaterSelection.h"

#include <QByteArray>
#include <QLatin1StringView>
#include <QString>
#include <QStringView>

#include <optional>

// Repeater lists as the CSV file of the CHIRP radio programming tool: one channel per
// repeater, with the tones and the mode read from the directory's free texts. Everything
// here is pure and safe to run on any thread.

// A tone or code as read from a repeater's encode or decode text.
struct ChirpTone {
    enum class Kind { none, ctcss, dcs, unreadable };
    Kind kind = Kind::none;
    double hertz = 0;      // ctcss: a tone of the standard list
    int code = 0;          // dcs: the octal digits as a decimal number, as the file writes them (23 for "023")
    bool reversed = false; // dcs: inverted polarity

    friend bool operator==(const ChirpTone &, const ChirpTone &) = default;
};

// The tone columns of one channel. Values that do not apply keep placeholders, since
// the reader drops a row with any of these cells empty. The texts are static words of the
// file format.
struct ChirpToneSetting {
    QLatin1StringView toneMode{""}; // "", "Tone", "TSQL", "DTCS" or "Cross"
    QLatin1StringView crossMode{"Tone->Tone"};
    double rTone = 88.5;                  // transmitted CTCSS tone
    double cTone = 88.5;                  // received CTCSS tone
    int dtcsCode = 23;                    // transmitted DCS code
    int rxDtcsCode = 23;                  // received DCS code
    QLatin1StringView dtcsPolarity{"NN"}; // transmit, then receive: N normal, R reversed

    friend bool operator==(const ChirpToneSetting &, const ChirpToneSetting &) = default;
};

// The file's mode and what the comment has to add because the mode cannot say it.
struct ChirpMode {
    QLatin1StringView mode;
    QString note;

    friend bool operator==(const ChirpMode &, const ChirpMode &) = default;
};

// Duplex and offset cells, both in whole hertz: "", "+" or "-" with the offset's size,
// "split" with the transmit frequency, or "off" (no transmitting) when the offset gives no
// usable transmit frequency.
struct ChirpDuplex {
    QLatin1StringView duplex{""};
    qint64 offset = 0;

    friend bool operator==(const ChirpDuplex &, const ChirpDuplex &) = default;
};

// One row of the file.
struct ChirpChannel {
    qint64 location = 0;
    QString name;
    qint64 frequency = 0; // hertz
    ChirpDuplex duplex;
    ChirpToneSetting tone;
    QLatin1StringView mode;
    QString comment; // one line
    int unreadableTones = 0;
};

// What an export gives: the file's text (UTF-8, CRLF line ends, header first) and the
// figures a confirmation shows.
struct ChirpCsvExport {
    QByteArray csv;
    qsizetype channels = 0;        // rows written
    qsizetype unreadableTones = 0; // encode and decode texts that went to the comment instead
    qsizetype skipped = 0;         // repeaters without a frequency a file can hold
};

namespace ChirpCsv {

// The header line's column names, in order.
inline constexpr const char *kHeader =
    "Location,Name,Frequency,Duplex,Offset,Tone,rToneFreq,cToneFreq,DtcsCode,DtcsPolarity,RxDtcsCode,CrossMode,Mode,"
    "TStep,Skip,Power,Comment,URCALL,RPT1CALL,RPT2CALL,DVCODE";

// Offsets larger than this are written as a split with the transmit frequency.
inline constexpr qint64 kLargestOffsetHz = 70'000'000;

// A number is a CTCSS tone when it lies within 0.5 Hz of a standard tone; "D023", "023",
// "DCS 023", "023 DCS" and "D023N" are DCS codes (a trailing I or R reverses the
// polarity). Blank text, "CSQ", "none" and "off" mean no tone. Case and surrounding spaces
// do not matter.
ChirpTone readTone(QStringView text);

// The tone columns for a repeater needing `encode` on its input and sending `decode`.
// Unreadable tones count as none here; the caller reports them.
ChirpToneSetting toneSetting(const ChirpTone &encode, const ChirpTone &decode);

// The file's mode for a directory's mode text, case-insensitive.
ChirpMode readMode(QStringView text);

// Duplex and offset for an output frequency and a signed offset, in hertz.
ChirpDuplex duplex(double frequency, double offset);

// The row for one repeater, or nothing when its frequency cannot be written.
std::optional<ChirpChannel> channel(const MacRepeater &repeater, qint64 location);

// The file for the repeaters in their order, numbered from `startChannel`. A repeater
// without a usable frequency is left out and takes no number.
ChirpCsvExport exportList(const RepeaterSelection &repeaters, qint64 startChannel = 1);

} // namespace ChirpCsv
