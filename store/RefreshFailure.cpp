/*
 * Sorts a failed request into a user-facing kind: a nonzero status outranks the transport failure,
 * and unlisted transport kinds count as no connection.
 */
#include "store/RefreshFailure.h"

RefreshFailure RefreshFailure::fromRequest(const HttpFailure &failure, int status)
{
    if (status != 0)
        return {Kind::httpStatus, status};
    switch (failure.kind) {
    case HttpFailure::Kind::secureConnection:
        return {Kind::untrustedCertificate, 0};
    case HttpFailure::Kind::tooLarge:
    case HttpFailure::Kind::badServerResponse:
        return unreadable();
    default:
        return {Kind::noConnection, 0};
    }
}
