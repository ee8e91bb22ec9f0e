#pragma once

#include "core/MacRepeater.h"

#include <QString>

class CliContext;

// Reads FILE ("-": standard input) as a JSON array of records in the offline-cache form into
// repeaters. Returns 0, or the exit code after saying on standard error what was wrong:
// CliContext::kRejected when the file cannot be read, 2 when it is not such an array.
int readRecordArrayInput(const CliContext &context, const QString &file, MacRepeaterList &repeaters);
