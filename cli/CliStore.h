#pragma once

#include "store/MacRepeaterStore.h"
#include "store/StoreSession.h"

#include <QCoroTask>

#include <memory>
#include <optional>

class CliContext;

// The repeater store set up as the program sets it up: the shared HTTP client, the user's
// settings, the offline cache and the custom source list in their usual places, console
// lines on standard output.
class CliStore
{
public:
    // Nothing, after printing the reason, when the configuration cannot be used.
    static std::unique_ptr<CliStore> create(const CliContext &context);

    MacRepeaterStore &store() { return m_session->store(); }
    // The user's settings, with the defaults the store registered.
    SettingsStore &settings() { return m_session->settings(); }

    // Runs the event loop until the task has ended.
    static void wait(QCoro::Task<> task);

private:
    explicit CliStore(std::unique_ptr<StoreSession> session)
        : m_session(std::move(session))
    {}

    std::unique_ptr<StoreSession> m_session;
};
