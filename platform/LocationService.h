#pragma once

#include "core/GridLocator.h"

#include <QList>
#include <QObject>
#include <QString>

// Whether the program may read the user's position. The numbers are part of the contract:
// callers and tests compare them.
enum class LocationAuthorization : int {
    notDetermined = 0,
    restricted = 1,
    denied = 2,
    authorized = 3,
};

// The user's position as the logic sees it: one permission state, a request for permission,
// a request for one fix, and three answers.
//
// Lives on the main thread. The answers are signals emitted on that thread, always from the
// event loop and never inside the request that caused them, so a receiver may call the
// service again from its slot. Receivers connect with themselves as context: an answer that
// arrives after the receiver is gone is dropped, and one emitted from another thread is queued
// to the receiver's thread.
class LocationService : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    ~LocationService() override;

    virtual LocationAuthorization authorizationStatus() const = 0;
    // Asks for permission to use the position while the program runs; the outcome comes as
    // authorizationChanged().
    virtual void requestWhenInUseAuthorization() = 0;
    // Asks for one position fix; it comes as locationsUpdated() or failed().
    virtual void requestLocation() = 0;

signals:
    void authorizationChanged();
    // Fixes, oldest first; never empty when emitted by an implementation here, though
    // receivers accept an empty list.
    void locationsUpdated(const QList<GeoCoordinate> &fixes);
    // A position request failed; `description` is a sentence for the user.
    void failed(const QString &description);
};
