/*
 * Builds the window and its widgets once, then reacts to signals of the store and the settings. A
 * new selection fills the detail area and sends the map there, while a changed repeater list only
 * updates the detail area. A message opens the one message box, and its absence hides it. A
 * changed setting starts a search or passes on the units. This class keeps no copy of the
 * selection: selectedRepeater looks it up in the store each time.
 */
#include "app/MainWindow.h"

#include "app/StorePanels.h"

#include "map/view/RepeaterMap.h"
#include "platform/UserSettings.h"
#include "store/MacRepeaterStore.h"
#include "store/MapPlace.h"
#include "store/RepeaterData.h"
#include "store/RepeaterSearchState.h"
#include "ui/main/LeftPane.h"
#include "ui/main/MapToolbar.h"
#include "ui/main/PlaceResultsPanel.h"
#include "ui/main/RepeaterDetailPanel.h"

#include <QFrame>
#include <QLineEdit>
#include <QMessageBox>
#include <QScrollArea>
#include <QShortcut>
#include <QSplitter>
#include <QTimer>
#include <QVBoxLayout>

namespace {

const QString kUnitsKey = UserSettings::Names::units;

// Tells the keys whose change needs a new search from the rest.
bool isShowSetting(const QString &key)
{
    return key == UserSettings::Names::showHamRepeaters || key == UserSettings::Names::showGmrsRepeaters ||
           key == UserSettings::Names::showUnavailableRepeaters;
}

} // namespace

MainWindow::MainWindow(MacRepeaterStore &store, SettingsStore &settings, Coordinator::OverlayFactory topographicOverlay,
                       QWidget *parent)
    : QMainWindow(parent)
    , m_store(store)
    , m_settings(settings)
{
    setWindowTitle(QStringLiteral("Vantoro"));
    setMinimumSize(900, 600);
    resize(1100, 720);

    m_splitter = new QSplitter(Qt::Horizontal, this);
    m_splitter->setChildrenCollapsible(false);
    m_leftPane = new LeftPane(store, m_splitter);
    m_leftPane->setMinimumWidth(290);
    m_leftPane->setMaximumWidth(450);

    auto *rightPane = new QWidget(m_splitter);
    rightPane->setObjectName(QStringLiteral("rightPane"));
    m_map = new RepeaterMap(store, std::move(topographicOverlay), rightPane);
    m_map->setMinimumSize(400, 260);
    auto *divider = new QFrame(rightPane);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    m_detailDivider = divider;
    m_detailArea = new QScrollArea(rightPane);
    m_detailArea->setObjectName(QStringLiteral("detailArea"));
    m_detailArea->setAccessibleName(QStringLiteral("Repeater details"));
    m_detailArea->setFixedHeight(kDetailHeight);
    m_detailArea->setWidgetResizable(true);
    m_detailArea->setFrameShape(QFrame::NoFrame);
    auto *rightLayout = new QVBoxLayout(rightPane);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    rightLayout->setSpacing(0);
    rightLayout->addWidget(m_map, 1);
    rightLayout->addWidget(m_detailDivider);
    rightLayout->addWidget(m_detailArea);

    m_splitter->addWidget(m_leftPane);
    m_splitter->addWidget(rightPane);
    // Extra width goes to the map, as the left pane has stretch 0. The starting sizes add up to
    // the 1100 given to resize, and 330 lies within the left pane's limits of 290 and 450.
    m_splitter->setStretchFactor(0, 0);
    m_splitter->setStretchFactor(1, 1);
    m_splitter->setSizes({330, 770});
    setCentralWidget(m_splitter);

    m_messageBox = new QMessageBox(QMessageBox::NoIcon, QStringLiteral("Vantoro"), QString(), QMessageBox::Ok, this);
    m_messageBox->setWindowModality(Qt::WindowModal);
    // Closing the box clears the store's message, so a later showMessage does not bring the same
    // one back.
    connect(m_messageBox, &QMessageBox::finished, this, [this] { m_store.place().clearMessage(); });

    auto *find = new QShortcut(QKeySequence::Find, this);
    connect(find, &QShortcut::activated, this, [this] {
        m_leftPane->searchField()->setFocus(Qt::ShortcutFocusReason);
        m_leftPane->searchField()->selectAll();
    });

    m_refreshTimer = new QTimer(this);
    m_refreshTimer->setInterval(kRefreshIntervalMs);
    connect(m_refreshTimer, &QTimer::timeout, this, &MainWindow::refreshTick);
    m_refreshTimer->start();

    m_panels = new StorePanels(store, this);
    addToolBar(m_panels->toolbar());
    m_leftPane->setPlaceResultsWidget(m_panels->placeResults());
    m_detailArea->setWidget(m_panels->detail());
    connect(m_panels, &StorePanels::terrainRequested, this, &MainWindow::terrainRequested);
    connect(m_panels, &StorePanels::instructionsRequested, this, &MainWindow::instructionsRequested);

    connect(m_leftPane, &LeftPane::instructionsRequested, this, &MainWindow::instructionsRequested);
    connect(m_leftPane, &LeftPane::exportRequested, this, &MainWindow::exportRequested);
    connect(&store.place(), &MapPlace::selectedIDChanged, this, &MainWindow::selectionChanged);
    // Bound to updateDetailArea and not to selectionChanged, so new data updates the details
    // without pulling the map back to the selected repeater.
    connect(&store.data(), &RepeaterData::repeatersChanged, this, &MainWindow::updateDetailArea);
    connect(&store.place(), &MapPlace::messageChanged, this, &MainWindow::showMessage);
    connect(&settings, &SettingsStore::valueChanged, this, &MainWindow::settingChanged);

    // valueChanged tells only of later changes, so the units are applied once here, with the
    // table's default when no text is stored.
    m_leftPane->setUnits(settings.textValue(kUnitsKey).value_or(UserSettings::tableDefault(kUnitsKey).toString()));
    m_detailDivider->hide();
    m_detailArea->hide();
    m_leftPane->searchField()->setFocus(Qt::OtherFocusReason);
    setFocusProxy(m_leftPane->searchField());
    // Shows a message the store already held before messageChanged was connected.
    showMessage();
}

// Compares ids in list order and returns a pointer into the store's list. Use it at once and do
// not keep it, since a change of the list can leave it dangling. Null means either no selection or
// an id that is not in the list.
const MacRepeater *MainWindow::selectedRepeater() const
{
    const std::optional<QString> &id = m_store.place().selectedID();
    if (!id)
        return nullptr;
    const MacRepeaterList &all = m_store.data().repeaters();
    const auto found =
        std::find_if(all.cbegin(), all.cend(), [&id](const MacRepeater &repeater) { return repeater.id == *id; });
    return found == all.cend() ? nullptr : &*found;
}

void MainWindow::updateDetailArea()
{
    const MacRepeater *selected = selectedRepeater();
    // Filled before it is made visible, so the area does not appear with the details of the
    // repeater before.
    if (selected)
        m_panels->showRepeater(*selected);
    const bool shown = m_detailArea->widget() && selected;
    m_detailDivider->setVisible(shown);
    m_detailArea->setVisible(shown);
}

// An id that names no listed repeater hides the details and leaves the map where it is.
void MainWindow::selectionChanged()
{
    updateDetailArea();
    if (const MacRepeater *selected = selectedRepeater())
        m_store.place().requestDestination(GeoCoordinate{selected->latitude, selected->longitude});
}

void MainWindow::showMessage()
{
    const std::optional<QString> &message = m_store.place().message();
    if (!message) {
        if (m_messageBox->isVisible())
            m_messageBox->hide();
        return;
    }
    // A message that arrives while the box is open replaces its text; open is called only for a
    // hidden box.
    m_messageBox->setText(*message);
    if (!m_messageBox->isVisible())
        m_messageBox->open();
}

void MainWindow::settingChanged(const QString &key)
{
    if (isShowSetting(key))
        m_store.search().scheduleSearch(0);
    else if (key == kUnitsKey)
        m_leftPane->setUnits(
            m_settings.textValue(kUnitsKey).value_or(UserSettings::tableDefault(kUnitsKey).toString()));
}

void MainWindow::refreshTick()
{
    // The timer also runs while the window is inactive, so after a return to the window the check
    // comes with the next tick, up to 60 seconds later. The member holds the returned task beyond
    // this call.
    if (isActiveWindow())
        m_refreshing = m_store.data().refreshIfDue();
}
