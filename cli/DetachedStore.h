#pragma once

#include "platform/NetworkHttpClient.h"
#include "platform/QtSettingsStore.h"
#include "store/MacRepeaterStore.h"

#include <QTemporaryDir>

#include <memory>
#include <optional>

class CliContext;

// A repeater store for commands that only move its centre (place and locate): no repeater data,
// and settings, cache and source files of its own in a temporary folder, so that a command run
// never changes the program's saved map centre. It starts at `center`, else at the map centre
// the program saved last. Console lines go to standard error.
class DetachedStore
{
public:
    // Nothing, after printing the reason, when the configuration cannot be used.
    static std::unique_ptr<DetachedStore> create(const CliContext &context,
                                                 const std::optional<GeoCoordinate> &center = std::nullopt);

    MacRepeaterStore &store() { return *m_store; }

private:
    DetachedStore(const CliContext &context, const std::optional<GeoCoordinate> &center);

    QTemporaryDir m_folder;
    NetworkHttpClient m_http;
    std::unique_ptr<QtSettingsStore> m_settings;
    std::unique_ptr<MacRepeaterStore> m_store;
};
