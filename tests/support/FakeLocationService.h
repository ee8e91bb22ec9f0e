#pragma once

#include "platform/LocationService.h"

namespace TestSupport {

// A position source driven by the test: it reports the state it is given, counts the requests
// it receives and answers only when told to.
class FakeLocationService : public LocationService
{
    Q_OBJECT

public:
    using LocationService::LocationService;

    LocationAuthorization status = LocationAuthorization::notDetermined;
    int permissionRequests = 0;
    int locationRequests = 0;

    LocationAuthorization authorizationStatus() const override { return status; }
    void requestWhenInUseAuthorization() override { ++permissionRequests; }
    void requestLocation() override { ++locationRequests; }

    // The user's answer to the permission question, or a change in the system settings.
    void changeAuthorization(LocationAuthorization next)
    {
        status = next;
        emit authorizationChanged();
    }
    void deliver(const QList<GeoCoordinate> &fixes) { emit locationsUpdated(fixes); }
    void fail(const QString &description) { emit failed(description); }
};

} // namespace TestSupport
