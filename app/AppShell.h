#pragma once

#include "core/AppConfig.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>

#include <list>
#include <memory>

class MainWindow;
class RadioInstructionStore;
class SettingsWindow;
class StoreSession;
class TileSources;
class WebWindows;

// The program's windows around the two long-lived stores: main windows (each with its menus,
// welcome panel, update alert and start task), the one settings window and the windows opened
// by value. Main thread only; the session and the tile sources must outlive it.
class AppShell : public QObject
{
    Q_OBJECT
public:
    AppShell(const AppConfig &config, StoreSession &session, const TileSources &tiles, QObject *parent = nullptr);
    ~AppShell() override;

    // A new main window, shown, with its start task running. Deleted when closed.
    MainWindow *openMainWindow();
    void openSettings();

    RadioInstructionStore &instructions() const { return *m_instructions; }
    WebWindows &webWindows() const { return *m_webWindows; }
    const std::list<QPointer<MainWindow>> &mainWindows() const { return m_windows; }

private:
    void addMenus(MainWindow *window);
    void addWelcomePanel(MainWindow *window);
    void watchForUpdates(MainWindow *window);
    // The list as the window shows it, or its selected repeater, as a file for the radio.
    void exportForRadio(MainWindow *window);
    // Instructions at once and alongside; the refresh when due, then the update check.
    QCoro::Task<> startTask(QPointer<MainWindow> window);

    AppConfig m_config;
    StoreSession &m_session;
    const TileSources &m_tiles;
    std::unique_ptr<RadioInstructionStore> m_instructions;
    std::unique_ptr<WebWindows> m_webWindows;
    std::unique_ptr<SettingsWindow> m_settingsWindow;
    std::list<QPointer<MainWindow>> m_windows;
    std::list<QCoro::Task<>> m_tasks;
};
