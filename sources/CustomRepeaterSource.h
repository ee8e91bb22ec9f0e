#pragma once

#include "core/MacRepeater.h"

#include <QUrl>
#include <QUuid>

#include <optional>

// One user-added CSV source and the repeaters of its last good download.
struct CustomRepeaterSource {
    QUuid id;
    QUrl url;
    MacRepeaterList repeaters;
    std::optional<double> updated; // seconds since 2001-01-01 00:00:00 UTC

    friend bool operator==(const CustomRepeaterSource &, const CustomRepeaterSource &) = default;
};
