#pragma once

#include "platform/NetworkHttpClient.h"
#include "platform/UserSettings.h"
#include "store/MacRepeaterStore.h"
#include "store/RepeaterSearchState.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <memory>

// A repeater store opened on an offline cache of `count` generated amateur repeaters (off-air
// ones shown too), in a temporary folder, with an unreachable service; constructed once its
// first searches have landed.
class GeneratedCacheStore
{
public:
    explicit GeneratedCacheStore(qsizetype count, std::uint64_t seed = 11);

    MacRepeaterStore &store() { return *m_store; }
    UserSettings &settings() { return *m_settings; }

    // Runs the event loop until done() holds; gives up the program after a minute.
    template <typename Done> static void waitFor(Done done)
    {
        QElapsedTimer timer;
        timer.start();
        while (!done()) {
            if (timer.elapsed() > 60000)
                qFatal("the store did not settle");
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        }
    }

private:
    QTemporaryDir m_folder;
    NetworkHttpClient m_http;
    std::unique_ptr<UserSettings> m_settings;
    std::unique_ptr<MacRepeaterStore> m_store;
};
