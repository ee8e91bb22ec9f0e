#pragma once

#include "core/AppConfig.h"
#include "platform/NetworkHttpClient.h"
#include "platform/QtSettingsStore.h"
#include "store/MacRepeaterStore.h"

#include <memory>

// The repeater store set up as every front end of the program sets it up: the shared HTTP
// client, the user's settings, the offline cache and the custom source list in their usual
// places, console lines on standard output. Main thread only; lives as long as the store is used.
class StoreSession
{
public:
    // Nothing, with the reason in *error, when the configuration cannot be used.
    static std::unique_ptr<StoreSession> create(const AppConfig &config, QString *error);

    MacRepeaterStore &store() { return *m_store; }
    // The user's settings, with the defaults the store registered.
    QtSettingsStore &settings() { return m_settings; }
    NetworkHttpClient &http() { return m_http; }

private:
    explicit StoreSession(const AppConfig &config);

    NetworkHttpClient m_http;
    QtSettingsStore m_settings;
    std::unique_ptr<MacRepeaterStore> m_store;
};
