#pragma once

#include "core/GridLocator.h"
#include "core/MacRepeater.h"
#include "platform/NetworkHttpClient.h"
#include "platform/QtSettingsStore.h"
#include "store/MacRepeaterStore.h"

#include <QTemporaryDir>

#include <memory>

namespace TestSupport {

// A repeater store that starts from an offline cache of the given amateur records, centred
// where asked, in a temporary folder; its service host is unreachable, so nothing is fetched.
class CachedStore
{
public:
    CachedStore(const MacRepeaterList &records, const GeoCoordinate &center);
    ~CachedStore();

    MacRepeaterStore &store() { return *m_store; }
    QtSettingsStore &settings() { return *m_settings; }
    // Runs the event loop until the store has computed its map set; false after timeoutMs.
    bool settle(int timeoutMs = 20000);

private:
    QTemporaryDir m_folder;
    NetworkHttpClient m_http;
    std::unique_ptr<QtSettingsStore> m_settings;
    std::unique_ptr<MacRepeaterStore> m_store;
};

} // namespace TestSupport
