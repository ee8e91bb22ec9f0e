#pragma once

#include "core/MacRepeater.h"

#include <QString>
#include <QUrl>

// The texts the detail panel shows and shares for one repeater.
namespace RepeaterDetailTexts {

// "146.9400 MHz · FM · Hartford"
QString summary(const MacRepeater &repeater);
// "Offset: -0.6000 MHz    Encode: 100.0    Decode: None"
QString tones(const MacRepeater &repeater);
// "41.765800, -72.673400"
QString position(const MacRepeater &repeater);

// Five lines: callsign and frequency, the offset, the tones, the notes and the page address
// (the last two may be empty). Tones are written as the record holds them, empty included.
QString share(const MacRepeater &repeater);
// A mailto: address without recipient whose subject is the share text's first line and
// whose body is the whole share text.
QUrl shareMail(const MacRepeater &repeater);

} // namespace RepeaterDetailTexts
