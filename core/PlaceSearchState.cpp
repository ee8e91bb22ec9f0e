/*
 * Applies a search's answer to the panel state, and closes the panel when one of its results is
 * taken.
 */
#include "core/PlaceSearchState.h"

#include <algorithm>

void PlaceSearchState::finishPlaceSearch(QList<PlaceResult> found, std::optional<QString> failure,
                                         const QUuid &requestId)
{
    if (request != requestId)
        return;
    results = std::move(found);
    error = std::move(failure);
    loading = false;
}

std::optional<PlaceResult> PlaceSearchState::takePlaceResult(const QUuid &id)
{
    const auto found =
        std::find_if(results.cbegin(), results.cend(), [&id](const PlaceResult &r) { return r.id == id; });
    if (found == results.cend())
        return std::nullopt;
    // Copied first, because clearing the list below invalidates the iterator.
    PlaceResult result = *found;
    // With no request awaited, a late answer fails the comparison in finishPlaceSearch.
    request.reset();
    showing = false;
    loading = false;
    results.clear();
    error.reset();
    return result;
}
