#pragma once

#include "core/PlaceResult.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

// What the place results panel shows: whether it is open, whether a search runs, and the last
// search's results or failure. A plain value; the repeater store publishes it.
struct PlaceSearchState {
    bool showing = false;
    bool loading = false;
    QString query;
    // In the service's order.
    QList<PlaceResult> results;
    std::optional<QString> error;
    // The search whose answer is awaited; any other answer is stale.
    std::optional<QUuid> request;

    // Takes the answer of the search `requestId`: results and error, and loading ends. An
    // answer for any other search (a newer one, or a closed panel) changes nothing.
    void finishPlaceSearch(QList<PlaceResult> found, std::optional<QString> failure, const QUuid &requestId);
    // The result with this id, closing the panel (query kept); nothing, and no change, when
    // no result has it.
    std::optional<PlaceResult> takePlaceResult(const QUuid &id);

    friend bool operator==(const PlaceSearchState &, const PlaceSearchState &) = default;
};
