#pragma once

#include "core/GridLocator.h"
#include "core/RepeaterSearch.h"
#include "core/RepeaterSelection.h"

#include <QString>
#include <QStringList>

#include <optional>

class CliContext;

// The repeaters the program lists for a centre, a search text and the show settings, as
// the commands that print lists choose them: --center LAT,LON, --query TEXT and the
// --ham/--gmrs/--unavailable flags (each with a --no- form) over the stored values.
class RepeaterListQuery
{
public:
    struct Result {
        RepeaterSelection repeaters;
        GeoCoordinate center;
    };

    // Takes the option at arguments[index] (moving index onto a separate value); false when
    // the argument is none of the list options.
    bool takeOption(const QStringList &arguments, qsizetype &index);

    // The list from the repeaters the program has at start, nothing is downloaded. Nothing,
    // after printing why, for an unusable centre or configuration (exit CliContext::kUsage).
    std::optional<Result> run(const CliContext &context, FilterMode mode) const;

private:
    std::optional<QString> m_centerText;
    QString m_query;
    std::optional<bool> m_showAmateur;
    std::optional<bool> m_showGMRS;
    std::optional<bool> m_showUnavailable;
};
