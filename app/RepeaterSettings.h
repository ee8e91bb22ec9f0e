#pragma once

#include <QWidget>

#include <functional>

class CustomRepeaterSources;
class CustomSourcesSettings;
class QCheckBox;
class QComboBox;
class QLabel;
class SettingsStore;

// The content of the settings window: distance unit, which repeaters are shown, how often the
// data is refreshed, and the custom sources pane. Every choice is written to the settings as
// it changes; changes made elsewhere show at once.
class RepeaterSettings : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kWidth = 540;

    // `searchAgain` runs after one of the three show switches was written: the store's
    // scheduleSearch(0), so that the lists and the map follow at once.
    RepeaterSettings(SettingsStore &settings, CustomRepeaterSources &sources, const QString &exampleSourceUrl,
                     std::function<void()> searchAgain, QWidget *parent = nullptr);

    QComboBox *unitsChoice() const { return m_units; }
    QCheckBox *hamSwitch() const { return m_ham; }
    QCheckBox *gmrsSwitch() const { return m_gmrs; }
    QCheckBox *offlineSwitch() const { return m_down; }
    QComboBox *intervalChoice() const { return m_interval; }
    QLabel *offlineNote() const { return m_note; }
    CustomSourcesSettings *customSources() const { return m_customSources; }

private:
    void showStoredValues();
    void bindSwitch(QCheckBox *box, const QString &key);

    SettingsStore &m_settings;
    std::function<void()> m_searchAgain;
    QComboBox *m_units = nullptr;
    QCheckBox *m_ham = nullptr;
    QCheckBox *m_gmrs = nullptr;
    QCheckBox *m_down = nullptr;
    QComboBox *m_interval = nullptr;
    QLabel *m_note = nullptr;
    CustomSourcesSettings *m_customSources = nullptr;
};
