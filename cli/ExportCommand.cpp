/*
 * Runs a repeater query and writes the matches to standard output as a CHIRP CSV, with channel
 * numbers counted from --start. The arguments are checked in full before the query runs, so a
 * usage error costs no search. The optional limit cuts the selection between the query and the
 * export.
 */
#include "cli/CliContext.h"
#include "cli/Commands.h"
#include "cli/OptionValue.h"
#include "cli/RepeaterListQuery.h"
#include "core/ChirpCsvExport.h"

#include <limits>
#include <optional>
#include <vector>

namespace {

const QString kUsage =
    QStringLiteral("Usage: vantoro-cli export --format chirp [--center LAT,LON] [--query TEXT] [--ham|--no-ham] "
                   "[--gmrs|--no-gmrs] [--unavailable|--no-unavailable] [--limit N] [--start N]");

// A whole number from 0 to the largest int, digits only.
std::optional<qint64> readCount(const QString &text)
{
    // Ten digits are enough for the largest int, 2147483647. They also keep value at 9999999999 or
    // less, far inside a qint64, so the loop cannot overflow before the range test after it.
    if (text.isEmpty() || text.size() > 10)
        return std::nullopt;
    qint64 value = 0;
    for (const QChar c : text) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        value = value * 10 + (c.unicode() - u'0');
    }
    if (value > std::numeric_limits<int>::max())
        return std::nullopt;
    return value;
}

// Cuts a selection to its first entries while keeping the same source. Cutting to two turns the
// positions 4, 7, 9 into 4, 7; a selection without a position list counts from the start of the
// source and gives 0, 1.
RepeaterSelection firstOf(const RepeaterSelection &list, qsizetype count)
{
    if (count >= list.size())
        return list;
    std::vector<quint32> positions;
    positions.reserve(size_t(count));
    for (qsizetype i = 0; i < count; ++i)
        positions.push_back(list.positions() ? (*list.positions())[size_t(i)] : quint32(i));
    return RepeaterSelection(list.source(), std::move(positions));
}

} // namespace

int Commands::exportList(CliContext &context, const QStringList &arguments)
{
    RepeaterListQuery query;
    std::optional<QString> format;
    std::optional<qint64> limit;
    qint64 start = 1;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        // The query options get the first look at each argument, and only what they leave reaches
        // the export options below.
        if (query.takeOption(arguments, i))
            continue;
        QString value;
        const auto takeValue = [&](QStringView name) { return takeOptionValue(arguments, i, name, value); };
        if (takeValue(QStringLiteral("--format"))) {
            format = value;
        } else if (takeValue(QStringLiteral("--limit"))) {
            limit = readCount(value);
            if (!limit) {
                context.error(QStringLiteral("--limit needs a whole number of 0 or more, not \"%1\".").arg(value));
                return CliContext::kUsage;
            }
        } else if (takeValue(QStringLiteral("--start"))) {
            const auto number = readCount(value);
            if (!number) {
                context.error(QStringLiteral("--start needs a channel number of 0 or more, not \"%1\".").arg(value));
                return CliContext::kUsage;
            }
            start = *number;
        } else {
            context.error(kUsage);
            return CliContext::kUsage;
        }
    }
    if (!format) {
        context.error(kUsage);
        return CliContext::kUsage;
    }
    if (*format != u"chirp") {
        context.error(QStringLiteral("Unknown export format \"%1\"; the one format is \"chirp\".").arg(*format));
        return CliContext::kUsage;
    }

    const auto found = query.run(context, FilterMode::list);
    if (!found)
        return CliContext::kUsage;
    // The test is whether a limit was given and not its value, so --limit 0 still goes through
    // firstOf and does not mean "no limit".
    const ChirpCsvExport file =
        ChirpCsv::exportList(limit ? firstOf(found->repeaters, *limit) : found->repeaters, start);
    context.printRaw(file.csv);
    // Going to standard error keeps the note out of a CSV that is piped or saved. Skipped
    // repeaters do not change the exit code.
    if (file.skipped > 0)
        context.error(QStringLiteral("Left out %1 repeaters without a usable frequency.").arg(file.skipped));
    return 0;
}
