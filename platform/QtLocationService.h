#pragma once

#include "platform/LocationService.h"

#include <QElapsedTimer>
#include <QGeoPositionInfoSource>

#include <functional>
#include <optional>

class QGeoPositionInfo;

// LocationService on Qt Positioning: the platform's default position source (GeoClue2 on
// Linux desktops), created on first use.
//
// Qt keeps no permission state of its own, so the four states come from what the source has
// reported so far:
// - no position source can be created (no plugin, or none usable), or the platform's position
//   service is absent or does not answer within `kServiceCheckTimeoutMs` (no GeoClue2 daemon, no
//   system bus): restricted (1), so that a request gets its answer at once instead of after the
//   fix time-out. Such a verdict is asked about again when the state is read
//   `serviceRecheckMs` later, so a service started meanwhile is found;
// - the source reported QGeoPositionInfoSource::AccessError (GeoClue2 refused the program or
//   its agent said no): denied (2);
// - a source that has not answered yet: not determined (0);
// - the source delivered a position: authorized (3).
// Asking for permission asks the source for one position: GeoClue2's agent asks the user at
// that point. The answer changes the state (a position: authorized, an access error: denied)
// and a position obtained that way is kept briefly for the fix that the caller asks for next.
// GeoClue2 announces no change of the user's choice, so a refusal is asked about again, quietly,
// when the state is read once the refusal is `refusalRecheckMs` old: a grant made meanwhile in
// the system settings then arrives as authorizationChanged(), which completes a pending request.
// A time-out or another source error while asking leaves the state undetermined and is reported
// through failed(), so a request never waits forever. An access error while a fix is pending
// reports the denial and then failed().
//
// Main thread only.
class QtLocationService : public LocationService
{
    Q_OBJECT

public:
    // Makes the position source; nothing when none is available. The default asks Qt for the
    // platform's default source.
    using SourceFactory = std::function<QGeoPositionInfoSource *(QObject *parent)>;
    // Whether the platform's position service can answer at all. Runs on a worker thread, since
    // asking may block on the system bus; an empty check takes every source as able to answer.
    using ServiceCheck = std::function<bool()>;

    // Longest wait for one position, in milliseconds.
    static constexpr int kFixTimeoutMs = 30000;
    // How long a position that came with the permission answer serves as the next fix.
    static constexpr qint64 kHeldFixLifetimeMs = 60000;
    // A refusal this young is not asked about again: the user has only just answered.
    static constexpr qint64 kDefaultRefusalRecheckMs = 5000;
    // Longest wait for the service check; no answer by then counts as no service.
    static constexpr int kServiceCheckTimeoutMs = 2000;
    static constexpr qint64 kDefaultServiceRecheckMs = 5000;

    // The platform's default source, checked with platformServiceAvailable.
    explicit QtLocationService(QObject *parent = nullptr);
    explicit QtLocationService(SourceFactory factory, QObject *parent = nullptr);
    QtLocationService(SourceFactory factory, ServiceCheck check, QObject *parent = nullptr);
    ~QtLocationService() override;

    LocationAuthorization authorizationStatus() const override;
    void requestWhenInUseAuthorization() override;
    void requestLocation() override;

    void setRefusalRecheckMs(qint64 milliseconds) { m_refusalRecheckMs = milliseconds; }
    void setServiceCheckTimeoutMs(int milliseconds) { m_serviceCheckTimeoutMs = milliseconds; }
    void setServiceRecheckMs(qint64 milliseconds) { m_serviceRecheckMs = milliseconds; }

    // Whether the platform's default position source reports any way of finding the position:
    // GeoClue2 says so through its manager on the system bus, and answers at once when the
    // daemon or the bus is missing.
    static bool platformServiceAvailable();

    // Sentences for failed(), one per source error.
    static QString describe(QGeoPositionInfoSource::Error error);

private:
    enum class Service { unknown, present, absent };

    // The check's verdict, asked for when unknown or when an absent verdict has grown old.
    bool serviceAvailable() const;
    QGeoPositionInfoSource *source() const;
    void askSource();
    void takePosition(const QGeoPositionInfo &info);
    void takeError(QGeoPositionInfoSource::Error error);
    void setStatus(LocationAuthorization status);
    // Emits from the event loop, never inside the caller's request.
    void failLater(const QString &description);

    SourceFactory m_factory;
    ServiceCheck m_check;
    mutable Service m_service = Service::unknown;
    mutable QElapsedTimer m_serviceAge;
    int m_serviceCheckTimeoutMs = kServiceCheckTimeoutMs;
    qint64 m_serviceRecheckMs = kDefaultServiceRecheckMs;
    mutable QGeoPositionInfoSource *m_source = nullptr;
    mutable bool m_sourceMade = false;
    LocationAuthorization m_status = LocationAuthorization::notDetermined;
    bool m_waiting = false; // the source owes an answer
    bool m_askingPermission = false;
    bool m_fixRequested = false;
    std::optional<GeoCoordinate> m_heldFix;
    QElapsedTimer m_heldFixAge;
    QElapsedTimer m_refusalAge;
    qint64 m_refusalRecheckMs = kDefaultRefusalRecheckMs;
};
