#pragma once

#include "core/MacRepeater.h"

#include <QString>

#include <optional>

// The script the instruction pages get before their own: it sets the globals CALL, DISABLED,
// FREQ, MODE, OFFSET, PL, PLDECODE and URL on the page's window from one repeater.
//
// "Object.assign(window, " + compact JSON object + ");", members in that order, slashes
// written "\/", other text as UTF-8 without \u escapes; FREQ and OFFSET in MHz with four
// decimals as printf rounds them. Nothing when a text cannot be written as UTF-8 (an
// unpaired surrogate).
std::optional<QString> parameterScript(const MacRepeater &repeater);
