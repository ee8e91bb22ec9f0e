#pragma once

#include "core/MacRepeater.h"
#include "core/TerrainRequest.h"
#include "map/Coordinator.h"

#include <QCoroTask>
#include <QMainWindow>

class LeftPane;
class MacRepeaterStore;
class QMessageBox;
class QScrollArea;
class QSplitter;
class QTimer;
class RepeaterMap;
class SettingsStore;
class StorePanels;

// The main window: the left pane (search, status, list) beside the right pane (the map with
// the detail area under it). Turns store messages into an alert, centres the map on a newly
// selected repeater, reruns the searches when a show setting changes, and refreshes stale data
// once a minute while the window is active. The store and the settings must outlive it.
class MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    // topographicOverlay: makes the overlay of the topographic map style.
    explicit MainWindow(MacRepeaterStore &store, SettingsStore &settings,
                        Coordinator::OverlayFactory topographicOverlay = {}, QWidget *parent = nullptr);

    RepeaterMap *repeaterMap() const { return m_map; }
    LeftPane *leftPane() const { return m_leftPane; }
    QSplitter *splitter() const { return m_splitter; }
    // The selected repeater's details under the map (230 points high), shown while the
    // selection names one of the store's repeaters.
    QScrollArea *detailArea() const { return m_detailArea; }
    QMessageBox *messageBox() const { return m_messageBox; }
    StorePanels *panels() const { return m_panels; }
    // The first of the store's repeaters with the selected id; null when none has it.
    const MacRepeater *selectedRepeater() const;

    static constexpr int kDetailHeight = 230;
    static constexpr int kRefreshIntervalMs = 60000;

signals:
    // A list row's or the detail panel's instructions button.
    void instructionsRequested(const MacRepeater &repeater);
    // The detail panel's elevation profile button.
    void terrainRequested(const TerrainRequest &request);
    // The "Export for Radio…" button under the list.
    void exportRequested();

private:
    void updateDetailArea();
    void selectionChanged();
    void showMessage();
    void settingChanged(const QString &key);
    void refreshTick();

    MacRepeaterStore &m_store;
    SettingsStore &m_settings;
    QSplitter *m_splitter = nullptr;
    LeftPane *m_leftPane = nullptr;
    RepeaterMap *m_map = nullptr;
    StorePanels *m_panels = nullptr;
    QWidget *m_detailDivider = nullptr;
    QScrollArea *m_detailArea = nullptr;
    QMessageBox *m_messageBox = nullptr;
    QTimer *m_refreshTimer = nullptr;
    QCoro::Task<> m_refreshing;
};
