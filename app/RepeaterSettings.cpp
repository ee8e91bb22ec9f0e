/*
 * Shows the repeater settings as widgets and writes each user choice straight back to the settings
 * store. The store is the only source of truth: its valueChanged signal runs showStoredValues,
 * which sets all five widgets again, whoever made the change. Signals are blocked during that, so
 * showing a value does not count as a choice. The three check boxes also ask for a new search,
 * while the two combo boxes only store their value.
 */
#include "app/RepeaterSettings.h"
#include "app/CustomSourcesSettings.h"
#include "app/TextStyles.h"
#include "platform/UserSettings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QFrame>
#include <QLabel>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace {

const QString kUnits = UserSettings::Names::units;
const QString kHam = UserSettings::Names::showHamRepeaters;
const QString kGmrs = UserSettings::Names::showGmrsRepeaters;
const QString kDown = UserSettings::Names::showUnavailableRepeaters;
const QString kInterval = UserSettings::Names::updateFrequency;

// A key that was never written shows the settings table's default.
bool storedBool(const SettingsStore &settings, const QString &key)
{
    return settings.value(key).isValid() ? settings.boolValue(key) : UserSettings::tableDefault(key).toBool();
}

} // namespace

RepeaterSettings::RepeaterSettings(SettingsStore &settings, CustomRepeaterSources &sources,
                                   const QString &exampleSourceUrl, std::function<void()> searchAgain, QWidget *parent)
    : QWidget(parent)
    , m_settings(settings)
    , m_searchAgain(std::move(searchAgain))
{
    setFixedWidth(kWidth);
    auto *column = new QVBoxLayout(this);
    column->setSpacing(18);
    column->setContentsMargins(24, 24, 24, 24);

    auto *form = new QFormLayout;
    form->setFieldGrowthPolicy(QFormLayout::FieldsStayAtSizeHint);
    m_units = new QComboBox(this);
    // The second argument is the value that is stored and later looked up with findData; the first
    // is only the label.
    m_units->addItem(QStringLiteral("Kilometers"), QStringLiteral("km"));
    m_units->addItem(QStringLiteral("Miles"), QStringLiteral("mi"));
    form->addRow(QStringLiteral("Distance units"), m_units);
    m_ham = new QCheckBox(QStringLiteral("Show amateur repeaters"), this);
    form->addRow(QString(), m_ham);
    m_gmrs = new QCheckBox(QStringLiteral("Show GMRS repeaters"), this);
    form->addRow(QString(), m_gmrs);
    m_down = new QCheckBox(QStringLiteral("Show offline repeaters"), this);
    form->addRow(QString(), m_down);
    m_interval = new QComboBox(this);
    // The data is the interval in seconds.
    m_interval->addItem(QStringLiteral("Minute"), 60);
    m_interval->addItem(QStringLiteral("Hour"), 3600);
    m_interval->addItem(QStringLiteral("Day"), 86400);
    form->addRow(QStringLiteral("Refresh data every"), m_interval);
    m_note = new QLabel(QStringLiteral("Downloaded repeater data remains available offline. Maps and place searches "
                                       "require an internet connection."),
                        this);
    m_note->setWordWrap(true);
    TextStyles::caption(m_note);
    TextStyles::secondary(m_note);
    form->addRow(m_note);
    column->addLayout(form);

    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    column->addWidget(divider);

    m_customSources = new CustomSourcesSettings(sources, exampleSourceUrl, this);
    column->addWidget(m_customSources);
    column->addStretch(1);

    // Fills the widgets before the connections exist; later calls come through valueChanged.
    showStoredValues();

    // activated comes only from a choice by the user, not from setCurrentIndex, so showing a
    // stored value writes nothing.
    connect(m_units, &QComboBox::activated, this,
            [this](int index) { m_settings.setText(kUnits, m_units->itemData(index).toString()); });
    connect(m_interval, &QComboBox::activated, this,
            [this](int index) { m_settings.setInteger(kInterval, m_interval->itemData(index).toLongLong()); });
    bindSwitch(m_ham, kHam);
    bindSwitch(m_gmrs, kGmrs);
    bindSwitch(m_down, kDown);
    connect(&m_settings, &SettingsStore::valueChanged, this, &RepeaterSettings::showStoredValues);
}

// Joins a check box to its key. The key is captured by value, because the connection outlives this
// call.
void RepeaterSettings::bindSwitch(QCheckBox *box, const QString &key)
{
    // `toggled` comes from user clicks and keyboard alike; showStoredValues blocks it.
    connect(box, &QCheckBox::toggled, this, [this, key](bool on) {
        // Stored before the search is asked for, so that a search reading the settings finds the
        // new value. The callback may be empty, and then the setting is only stored.
        m_settings.setBool(key, on);
        if (m_searchAgain)
            m_searchAgain();
    });
}

void RepeaterSettings::showStoredValues()
{
    // Without the blockers, setChecked on a box whose value differs would emit toggled, which
    // writes the setting and starts a search. They last until the end of the function.
    const QSignalBlocker blockUnits(m_units);
    const QSignalBlocker blockHam(m_ham);
    const QSignalBlocker blockGmrs(m_gmrs);
    const QSignalBlocker blockDown(m_down);
    const QSignalBlocker blockInterval(m_interval);

    // The default applies only when the key has no value. A value that is there but gives no text
    // becomes an empty string, which matches no item, so the box shows no choice.
    const QString units = m_settings.value(kUnits).isValid() ? m_settings.textValue(kUnits).value_or(QString())
                                                             : UserSettings::tableDefault(kUnits).toString();
    m_units->setCurrentIndex(m_units->findData(units));
    m_ham->setChecked(storedBool(m_settings, kHam));
    m_gmrs->setChecked(storedBool(m_settings, kGmrs));
    m_down->setChecked(storedBool(m_settings, kDown));
    // Read as 64 bits and checked for range before it is narrowed to int: 3600 selects "Hour", 90
    // passes the range but matches no item, and 4294967356 is turned away, where narrowing alone
    // would make it 60 and show "Minute". An unreadable value becomes -1 and shows no choice.
    const qint64 interval = m_settings.value(kInterval).isValid() ? m_settings.integerValue(kInterval).value_or(-1)
                                                                  : UserSettings::tableDefault(kInterval).toLongLong();
    // A stored interval other than the three choices shows no choice rather than a wrong one.
    m_interval->setCurrentIndex(interval > 0 && interval <= 86400 ? m_interval->findData(int(interval)) : -1);
}
