#pragma once

#include "platform/PlaceSearchItem.h"

#include <QList>
#include <QString>

#include <optional>

// The answer to one place search: the items in the service's order, or why there are none.
struct PlaceSearchAnswer {
    QList<PlaceSearchItem> items;
    // A sentence for the user; set when the search failed or was cancelled.
    std::optional<QString> error;
    bool cancelled = false;
};
