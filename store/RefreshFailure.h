#pragma once

#include "platform/HttpFailure.h"

#include <QMetaType>

// Why a refresh brought no repeaters from the service, in the few kinds a user can act on.
struct RefreshFailure {
    enum class Kind {
        noConnection,
        untrustedCertificate,
        unreadableData,
        httpStatus, // the service answered with `httpStatus` outside 200 to 299
    };
    Kind kind = Kind::noConnection;
    int httpStatus = 0;

    // A failed request: `status` is the answer's status when there was one (else 0).
    static RefreshFailure fromRequest(const HttpFailure &failure, int status);
    static RefreshFailure unreadable() { return {Kind::unreadableData, 0}; }

    friend bool operator==(const RefreshFailure &, const RefreshFailure &) = default;
};

Q_DECLARE_METATYPE(RefreshFailure)
