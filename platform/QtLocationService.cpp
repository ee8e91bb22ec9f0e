/*
 * Derives an authorization state and single position fixes from what a QGeoPositionInfoSource
 * reports. Each request first passes the service check and the creation of the source, then joins
 * one shared requestUpdate(). The outcome arrives through queued signals in takePosition() or
 * takeError(), which clear the waiting flags before they emit, so a listener can ask again from
 * its slot. Two flags remember whether a permission question, a fix request or both await that
 * outcome.
 */
#include "platform/QtLocationService.h"

#include <QGeoPositionInfo>
#include <QThreadPool>
#include <QTimer>

#include <chrono>
#include <future>
#include <memory>

// The default source gets the service as its QObject parent, which then deletes it.
QtLocationService::QtLocationService(QObject *parent)
    : QtLocationService([](QObject *owner) { return QGeoPositionInfoSource::createDefaultSource(owner); },
                        &QtLocationService::platformServiceAvailable, parent)
{}

QtLocationService::QtLocationService(SourceFactory factory, QObject *parent)
    : QtLocationService(std::move(factory), ServiceCheck(), parent)
{}

QtLocationService::QtLocationService(SourceFactory factory, ServiceCheck check, QObject *parent)
    : LocationService(parent)
    , m_factory(std::move(factory))
    , m_check(std::move(check))
{}

bool QtLocationService::platformServiceAvailable()
{
    // A throwaway source without a parent: the check runs on a pool thread, and a QObject cannot
    // have a parent that lives on another thread.
    const std::unique_ptr<QGeoPositionInfoSource> source(QGeoPositionInfoSource::createDefaultSource(nullptr));
    return source && source->supportedPositioningMethods() != QGeoPositionInfoSource::NoPositioningMethods;
}

bool QtLocationService::serviceAvailable() const
{
    if (!m_check)
        return true;
    // A present verdict is kept for good; only an absent one expires.
    if (m_service == Service::present)
        return true;
    // With a recheck time of 5000 ms, an absent verdict 3000 ms old is repeated without asking
    // again.
    if (m_service == Service::absent && m_serviceAge.elapsed() < m_serviceRecheckMs)
        return false;
    // The check may block for long on a bus that does not answer; it is left to finish on its
    // own, and its late answer is dropped.
    auto answer = std::make_shared<std::promise<bool>>();
    std::future<bool> verdict = answer->get_future();
    // The task owns a copy of the check and a share of the promise and does not touch this object,
    // so it may finish after the wait below has given up.
    QThreadPool::globalInstance()->start([check = m_check, answer] { answer->set_value(check()); });
    const bool answered =
        verdict.wait_for(std::chrono::milliseconds(m_serviceCheckTimeoutMs)) == std::future_status::ready;
    // get() is reached only when the answer is ready; otherwise it would block past the time-out.
    m_service = answered && verdict.get() ? Service::present : Service::absent;
    m_serviceAge.start();
    return m_service == Service::present;
}

QtLocationService::~QtLocationService() = default;

QGeoPositionInfoSource *QtLocationService::source() const
{
    // Made on first use: the default source talks to the system bus, which a program that never
    // asks for the position should not do.
    if (!m_sourceMade) {
        // Set before the factory runs, so a factory that returns nothing is not called again.
        m_sourceMade = true;
        auto *self = const_cast<QtLocationService *>(this);
        m_source = m_factory ? m_factory(self) : nullptr;
        if (m_source) {
            // Queued: some sources answer inside requestUpdate(), and our own answers must not
            // reach the listener inside its request.
            connect(m_source, &QGeoPositionInfoSource::positionUpdated, self, &QtLocationService::takePosition,
                    Qt::QueuedConnection);
            connect(m_source, &QGeoPositionInfoSource::errorOccurred, self, &QtLocationService::takeError,
                    Qt::QueuedConnection);
        }
    }
    return m_source;
}

LocationAuthorization QtLocationService::authorizationStatus() const
{
    if (!serviceAvailable() || !source())
        return LocationAuthorization::restricted;
    // Neither request flag is set for this recheck, so a time-out in it emits nothing. The old
    // state is returned now; a changed one is announced later.
    if (m_status == LocationAuthorization::denied && !m_waiting && m_refusalAge.elapsed() >= m_refusalRecheckMs)
        const_cast<QtLocationService *>(this)->askSource();
    return m_status;
}

void QtLocationService::requestWhenInUseAuthorization()
{
    // As with a system permission, asking again once the answer is known changes nothing.
    if (!serviceAvailable() || !source() || m_status != LocationAuthorization::notDetermined)
        return;
    // Set before asking, because takeError() uses it to decide whether to report a failure.
    m_askingPermission = true;
    askSource();
}

void QtLocationService::requestLocation()
{
    if (!serviceAvailable() || !source()) {
        failLater(describe(QGeoPositionInfoSource::UnknownSourceError));
        return;
    }
    // The exchange empties the held fix, so it serves one request only. A fix 45 s old is used;
    // one 61 s old is dropped and the source is asked.
    if (m_heldFix && m_heldFixAge.elapsed() <= kHeldFixLifetimeMs) {
        const QList<GeoCoordinate> fixes{*std::exchange(m_heldFix, std::nullopt)};
        QTimer::singleShot(0, this, [this, fixes] { emit locationsUpdated(fixes); });
        return;
    }
    m_heldFix.reset();
    m_fixRequested = true;
    askSource();
}

void QtLocationService::askSource()
{
    // One question at a time: the answer to the one under way serves every waiting request.
    if (m_waiting)
        return;
    // Callers have already seen source() return non-null, which the call below relies on.
    m_waiting = true;
    m_source->requestUpdate(kFixTimeoutMs);
}

void QtLocationService::takePosition(const QGeoPositionInfo &info)
{
    // An invalid position does not end the wait; the flags stay set until a valid one or an error
    // arrives.
    if (!info.isValid() || !info.coordinate().isValid())
        return;
    const GeoCoordinate fix{info.coordinate().latitude(), info.coordinate().longitude()};
    m_waiting = false;
    m_askingPermission = false;
    const bool fixRequested = std::exchange(m_fixRequested, false);
    if (!fixRequested) {
        // Held before the state change is announced: the listener asks for its fix right then.
        m_heldFix = fix;
        m_heldFixAge.start();
    }
    // The state is announced before the fix, so a listener that receives the position already sees
    // the service as authorized.
    setStatus(LocationAuthorization::authorized);
    if (fixRequested)
        emit locationsUpdated({fix});
}

void QtLocationService::takeError(QGeoPositionInfoSource::Error error)
{
    if (error == QGeoPositionInfoSource::NoError)
        return;
    m_waiting = false;
    const bool asking = std::exchange(m_askingPermission, false);
    const bool fixRequested = std::exchange(m_fixRequested, false);
    // Only a refusal changes the state; other errors leave it as it was.
    if (error == QGeoPositionInfoSource::AccessError) {
        m_heldFix.reset();
        m_refusalAge.start();
        setStatus(LocationAuthorization::denied);
        // A permission request on its own learns of the refusal from the state change, without
        // failed().
        if (fixRequested)
            emit failed(describe(error));
        return;
    }
    // Nobody is waiting after a quiet recheck, so its errors are not reported.
    if (asking || fixRequested)
        emit failed(describe(error));
}

void QtLocationService::setStatus(LocationAuthorization status)
{
    if (m_status == status)
        return;
    m_status = status;
    emit authorizationChanged();
}

void QtLocationService::failLater(const QString &description)
{
    // With this object as context, the pending call is dropped if the service is destroyed first.
    QTimer::singleShot(0, this, [this, description] { emit failed(description); });
}

QString QtLocationService::describe(QGeoPositionInfoSource::Error error)
{
    switch (error) {
    case QGeoPositionInfoSource::AccessError:
        return QStringLiteral("The location service refused access to the position.");
    case QGeoPositionInfoSource::ClosedError:
        return QStringLiteral("The location service stopped.");
    case QGeoPositionInfoSource::UpdateTimeoutError:
        return QStringLiteral("The position could not be determined in time.");
    case QGeoPositionInfoSource::UnknownSourceError:
    case QGeoPositionInfoSource::NoError:
        break;
    }
    return QStringLiteral("No position source is available.");
}
