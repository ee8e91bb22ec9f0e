/*
 * Gathers repeater records into map groups for one view rectangle and width and prints them as one
 * line of JSON. The arguments are parsed first, then the rectangle and width are checked, and only
 * then is the file read, so a bad number is reported without touching the input. The groups are
 * ordered by id and written by hand into a byte array.
 */
#include "cli/CliContext.h"
#include "cli/Commands.h"
#include "cli/RecordArrayInput.h"
#include "core/NumberText.h"
#include "map/GroupRepeaters.h"

#include <algorithm>
#include <cmath>

namespace {

int usage(const CliContext &context)
{
    context.error(QStringLiteral("Usage: vantoro-cli group --rect X,Y,W,H --view-width PX [--selected ID] FILE"));
    return CliContext::kUsage;
}

// Spaces around a number are dropped, so "0, 0, 100, 50" works as a rectangle. Infinity and NaN
// count as unreadable.
std::optional<double> finiteNumber(QStringView text)
{
    const auto value = NumberText::read(text.trimmed());
    return value && std::isfinite(*value) ? value : std::nullopt;
}

// Needs exactly four parts: "0,0,100,50" becomes x 0, y 0, width 100 and height 50. The sign of
// the sizes is not checked.
std::optional<MapRect> readRect(const QString &text)
{
    const QStringList parts = text.split(u',');
    if (parts.size() != 4)
        return std::nullopt;
    double values[4];
    for (int i = 0; i < 4; ++i) {
        const auto value = finiteNumber(parts[i]);
        if (!value)
            return std::nullopt;
        values[i] = *value;
    }
    return MapRect{values[0], values[1], values[2], values[3]};
}

void appendString(QByteArray &out, const QString &text)
{
    out += '"';
    // Walks the UTF-8 bytes; those of non-ASCII characters are 0x80 or above and are copied as
    // they are.
    for (const char c : text.toUtf8()) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (static_cast<unsigned char>(c) < 0x20)
                out += "\\u00" + QByteArray::number(static_cast<unsigned char>(c), 16).rightJustified(2, '0');
            else
                out += c;
        }
    }
    out += '"';
}

void appendNumber(QByteArray &out, double value)
{
    // Far-off rectangles can overflow the sums; JSON has no infinity.
    out += std::isfinite(value) ? NumberText::shortest(value).toLatin1() : QByteArray("null");
}

QByteArray groupsJson(MapRepeaterGroupList groups)
{
    // Sorting by id gives an output order that does not depend on how the groups were made. The
    // list was taken by value, so the caller's copy keeps its order.
    std::sort(groups.begin(), groups.end(),
              [](const MapRepeaterGroup &a, const MapRepeaterGroup &b) { return a.id() < b.id(); });
    QByteArray out = "[";
    for (const MapRepeaterGroup &group : groups) {
        // Only the opening bracket is there before the first group, so a size above 1 means a
        // comma is due.
        if (out.size() > 1)
            out += ',';
        out += "{\"id\":";
        appendString(out, group.id());
        out += ",\"members\":[";
        for (qsizetype i = 0; i < group.memberCount(); ++i) {
            if (i > 0)
                out += ',';
            appendString(out, group.member(i).id);
        }
        out += "],\"latitude\":";
        appendNumber(out, group.coordinate().latitude);
        out += ",\"longitude\":";
        appendNumber(out, group.coordinate().longitude);
        const MapRect bounds = group.bounds();
        out += ",\"bounds\":[";
        appendNumber(out, bounds.x);
        out += ',';
        appendNumber(out, bounds.y);
        out += ',';
        appendNumber(out, bounds.width);
        out += ',';
        appendNumber(out, bounds.height);
        out += "],\"signature\":" + QByteArray::number(group.signature()) + '}';
    }
    out += "]\n";
    return out;
}

} // namespace

int Commands::group(CliContext &context, const QStringList &arguments)
{
    QString rectText;
    QString viewWidthText;
    std::optional<QString> selectedID;
    QString file;
    bool haveFile = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments[i];
        QString *target = nullptr;
        QString value;
        bool haveValue = false;
        // Both spellings are tried for each option. Moving i onto a separate value does not change
        // argument, which still refers to the option's name, so the second pass cannot match the
        // value by mistake.
        for (const auto &[name, field] : {std::pair{QStringLiteral("--rect"), &rectText},
                                          std::pair{QStringLiteral("--view-width"), &viewWidthText}}) {
            if (argument == name && i + 1 < arguments.size()) {
                target = field;
                value = arguments[++i];
                haveValue = true;
            } else if (argument.startsWith(name + u'=')) {
                target = field;
                value = argument.mid(name.size() + 1);
                haveValue = true;
            }
        }
        if (haveValue) {
            *target = value;
        } else if (argument == u"--selected" && i + 1 < arguments.size()) {
            selectedID = arguments[++i];
        } else if (argument.startsWith(u"--selected=")) {
            selectedID = argument.mid(11);
        } else if ((argument.startsWith(u'-') && argument != u"-") || haveFile) {
            // Reached by an unknown option, an option whose value is absent, or a second file. A
            // lone "-" is accepted as the file, and a value such as "-5,0,10,10" after --rect was
            // already taken above.
            return usage(context);
        } else {
            file = argument;
            haveFile = true;
        }
    }
    if (rectText.isNull() || viewWidthText.isNull() || !haveFile)
        return usage(context);

    const auto rect = readRect(rectText);
    if (!rect) {
        context.error(
            QStringLiteral("--rect needs four finite numbers X,Y,W,H in map points, not \"%1\".").arg(rectText));
        return CliContext::kUsage;
    }
    const auto viewWidth = finiteNumber(viewWidthText);
    if (!viewWidth) {
        context.error(
            QStringLiteral("--view-width needs a finite number of screen points, not \"%1\".").arg(viewWidthText));
        return CliContext::kUsage;
    }

    MacRepeaterList repeaters;
    if (const int rejected = readRecordArrayInput(context, file, repeaters))
        return rejected;
    // Nothing can cancel a command-line grouping, so there is always a result.
    const auto groups = groupRepeaters(repeaters, selectedID, *rect, *viewWidth);
    context.printRaw(groupsJson(groups.value_or(MapRepeaterGroupList{})));
    return 0;
}
