#pragma once

#include <QWidget>

#include <functional>

class CustomRepeaterSources;
class QScrollArea;
class RepeaterSettings;
class ServiceEndpoints;
class SettingsStore;

// The settings window: RepeaterSettings, 540 points wide, in a scroll area so that it fits
// the screen's available height. The program keeps one and calls present() to open or raise it.
class SettingsWindow : public QWidget
{
    Q_OBJECT

public:
    // `searchAgain`: the repeater store's scheduleSearch(0).
    SettingsWindow(SettingsStore &settings, CustomRepeaterSources &sources, const ServiceEndpoints &endpoints,
                   std::function<void()> searchAgain, QWidget *parent = nullptr);

    RepeaterSettings *content() const { return m_content; }
    QScrollArea *scrollArea() const { return m_scroll; }

    // Shows, raises and focuses the window, sized to its content within the screen.
    void present();

private:
    void fitToScreen();

    QScrollArea *m_scroll = nullptr;
    RepeaterSettings *m_content = nullptr;
};
