#pragma once

#include "core/AppConfig.h"
#include "platform/Console.h"

#include <QObject>
#include <QString>

#include <memory>

class HttpClient;
class MapPlace;
class RepeaterData;
class RepeaterSearchState;
class UserSettings;

// The program's one repeater store: creates its three parts and wires them together. The
// repeater data (lists, sources, cache, refresh, update check) comes first; the search state
// computes the nearby list and the map set from it around the map centre; the map place holds
// that centre, the selection, the style, the location and the place search. Windows, the map
// and the command line talk to the part they need.
//
// Lives on the main thread, as do its parts. The HTTP client and the settings store must
// outlive it.
class MacRepeaterStore : public QObject
{
    Q_OBJECT

public:
    // Starts up at once: reads the map style, the last map centre and the offline cache
    // (`cacheFile`, empty: "repeaters.json" in the application-support folder), creates the
    // custom sources (`customSourcesFile`, empty: their default list file), merges what they
    // hold and starts the first search. Console lines of background failures go to `console`.
    MacRepeaterStore(HttpClient &http, UserSettings &settings, const AppConfig &config, Console console = Console(),
                     QString cacheFile = {}, QString customSourcesFile = {}, QObject *parent = nullptr);
    ~MacRepeaterStore() override;

    RepeaterData &data() const { return *m_data; }
    RepeaterSearchState &search() const { return *m_search; }
    MapPlace &place() const { return *m_place; }

private:
    // Destroyed in reverse: the place before the search it uses, the search before its data.
    std::unique_ptr<RepeaterData> m_data;
    std::unique_ptr<RepeaterSearchState> m_search;
    std::unique_ptr<MapPlace> m_place;
};
