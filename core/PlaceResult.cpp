/*
 * Hashes a place over the same fields that equality compares, so that equal places get equal
 * hashes.
 */
#include "core/PlaceResult.h"

size_t qHash(const PlaceResult &result, size_t seed) noexcept
{
    // +0.0 for -0.0, which compares equal.
    const double latitude = result.latitude == 0 ? 0.0 : result.latitude;
    const double longitude = result.longitude == 0 ? 0.0 : result.longitude;
    return qHashMulti(seed, result.id, result.name, result.address, latitude, longitude);
}
