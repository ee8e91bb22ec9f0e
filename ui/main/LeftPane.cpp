/*
 * Connects the store to the widgets of the pane: search area, notice, the main content, and a
 * bottom row with data date and export button. User actions go to the store, and the store's
 * change signals then bring the widgets up to date, so the pane keeps little state of its own. The
 * update methods each recompute their part from the store's current values, which makes them fine
 * to call from several signals. The constructor calls them once at its end, because signals report
 * changes and not the state already there.
 */
#include "ui/main/LeftPane.h"

#include "store/DistanceText.h"
#include "store/MacRepeaterStore.h"
#include "store/MapPlace.h"
#include "store/NearbyListModel.h"
#include "store/NearbySelectionSync.h"
#include "store/RepeaterData.h"
#include "store/RepeaterSearchState.h"
#include "ui/main/DataDateText.h"
#include "ui/main/EmptyStateView.h"
#include "ui/main/RefreshNoticeBar.h"
#include "ui/main/RepeaterListView.h"

#include <QCoroTask>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

QLabel *captionLabel(QWidget *parent, double scale)
{
    auto *label = new QLabel(parent);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * scale);
    label->setFont(font);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

} // namespace

LeftPane::LeftPane(MacRepeaterStore &store, QWidget *parent)
    : QWidget(parent)
    , m_store(store)
    , m_model(new NearbyListModel(this))
{
    setObjectName(QStringLiteral("listPane"));
    // A row chosen in the list is reported through this callback and stored as the selected ID.
    // The way back, from the store to the list, is the selectedIDChanged connection below.
    m_selection = new NearbySelectionSync(
        *m_model, [&store](const std::optional<QString> &id) { store.place().setSelectedID(id); }, this);

    m_notice = new RefreshNoticeBar(this);
    m_list = new RepeaterListView(this);
    m_list->setModel(m_model);
    // This must follow setModel, which gives a view a fresh selection model and would drop the
    // shared one.
    m_list->setSelectionModel(m_selection->selectionModel());
    m_list->setFrameShape(QFrame::NoFrame);
    m_placeResults = new QWidget(this);
    m_placeResults->setObjectName(QStringLiteral("placeResultsSlot"));
    // The slot stays empty until setPlaceResultsWidget fills it.
    m_placeResults->setLayout(new QVBoxLayout);
    m_placeResults->layout()->setContentsMargins(0, 0, 0, 0);
    m_empty = new EmptyStateView(this);
    // The stack shows one of its three pages at a time; updateContent picks which.
    m_content = new QStackedWidget(this);
    m_content->addWidget(m_list);
    m_content->addWidget(m_placeResults);
    m_content->addWidget(m_empty);

    m_dataUpdated = captionLabel(this, 0.8);
    m_dataUpdated->setContentsMargins(8, 8, 8, 8);
    // Beside the export button a long date may not fit the narrowest pane.
    m_dataUpdated->setWordWrap(true);
    m_export = new QToolButton(this);
    m_export->setText(QStringLiteral("Export for Radio…"));
    m_export->setToolTip(QStringLiteral("Save the listed repeaters as a CSV file for radio programming software"));
    m_export->setAccessibleName(QStringLiteral("Export for Radio"));
    m_export->setAutoRaise(true);
    connect(m_export, &QToolButton::clicked, this, &LeftPane::exportRequested);

    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // makeSearchArea also creates the search field, buttons, progress bar and status label, so it
    // has to run before the tab order and the first updates that use them.
    layout->addWidget(makeSearchArea());
    layout->addWidget(divider);
    layout->addWidget(m_notice);
    // The stretch factor gives the content all the spare height.
    layout->addWidget(m_content, 1);
    auto *bottom = new QHBoxLayout;
    bottom->setContentsMargins(0, 0, 8, 0);
    bottom->addWidget(m_dataUpdated, 1);
    bottom->addWidget(m_export);
    layout->addLayout(bottom);

    // Top to bottom, whatever order the controls were made in.
    setTabOrder(m_search, m_findPlace);
    // Each call starts from the widget that ended the one before, which makes the calls one chain;
    // a new control has to be put between its neighbours here.
    setTabOrder(m_findPlace, m_clear);
    setTabOrder(m_clear, m_notice->firstControl());
    setTabOrder(m_notice->firstControl(), m_notice->lastControl());
    setTabOrder(m_notice->lastControl(), m_list);
    setTabOrder(m_list, m_export);

    connect(m_list, &RepeaterListView::instructionsRequested, this, &LeftPane::instructionsRequested);
    connect(m_notice, &RefreshNoticeBar::tryAgainClicked, this, [this] {
        // The old failure goes away at once; if the new attempt fails too, refreshFailed shows the
        // notice again.
        m_notice->hide();
        // A QCoro task starts running when called and goes on after its Task object is destroyed,
        // so nothing waits here. The outcome comes back through the data signals.
        QCoro::Task<> refreshing = m_store.data().refresh();
    });

    connect(&store.search(), &RepeaterSearchState::nearbyChanged, this, [this] {
        // The model is filled first because updateContent looks at its row count to choose between
        // list and hint.
        m_model->setRepeaters(m_store.search().nearby());
        updateContent();
        updateStatus();
    });
    connect(&store.place(), &MapPlace::centerChanged, this, [this] { m_model->setCenter(m_store.place().center()); });
    connect(&store.place(), &MapPlace::selectedIDChanged, this, [this] {
        // The selection is synchronised first, since the scrolling below reads the selected rows
        // from it.
        m_selection->selectedIDChanged(m_store.place().selectedID());
        // A pin chosen on the map brings its row into view.
        const QModelIndexList rows = m_selection->selectionModel()->selectedRows();
        // The selected ID may belong to a repeater that is not listed, and then there is no row to
        // scroll to.
        if (!rows.isEmpty())
            m_list->scrollTo(rows.first());
    });
    connect(&store.search(), &RepeaterSearchState::queryChanged, this, [this] {
        // While the user types, the query comes back equal to the field's text. Setting it again
        // would move the cursor to the end, which disturbs editing in the middle of a word.
        if (m_search->text() != m_store.search().query())
            m_search->setText(m_store.search().query());
        updateControls();
    });
    // The status depends on the applied query, not on the typed one, so it has a signal of its own
    // here while queryChanged updates just the field and the controls.
    connect(&store.search(), &RepeaterSearchState::appliedQueryChanged, this, &LeftPane::updateStatus);
    connect(&store.search(), &RepeaterSearchState::filteringChanged, this, &LeftPane::updateControls);
    connect(&store.data(), &RepeaterData::busyChanged, this, &LeftPane::updateContent);
    connect(&store.data(), &RepeaterData::loadingChanged, this, &LeftPane::updateContent);
    // A place search affects the buttons, the page shown and the status text, so all three are
    // recomputed.
    connect(&store.place(), &MapPlace::placeSearchChanged, this, [this] {
        updateControls();
        updateContent();
        updateStatus();
    });
    connect(&store.data(), &RepeaterData::lastUpdatedChanged, this, &LeftPane::updateDataDate);
    connect(&store.data(), &RepeaterData::refreshFailed, this, &LeftPane::showRefreshFailure);
    connect(&store.data(), &RepeaterData::refreshSucceeded, m_notice, &QWidget::hide);

    m_model->setCenter(store.place().center());
    // The rows go in before the selection is restored and before updateContent counts them.
    m_model->setRepeaters(store.search().nearby());
    m_search->setText(store.search().query());
    m_selection->selectedIDChanged(store.place().selectedID());
    updateControls();
    updateContent();
    updateStatus();
    updateDataDate();
}

QWidget *LeftPane::makeSearchArea()
{
    auto *area = new QWidget(this);
    m_search = new QLineEdit(area);
    m_search->setObjectName(QStringLiteral("repeaterSearch"));
    m_search->setPlaceholderText(QStringLiteral("Callsign, city, MHz, place, or grid"));
    m_search->setAccessibleName(QStringLiteral("Search repeaters"));
    m_search->setAccessibleDescription(m_search->placeholderText());
    // The filter lets the pane see Escape and Down before the line edit handles them.
    m_search->installEventFilter(this);

    m_findPlace = new QPushButton(QStringLiteral("Find Place or Grid"), area);
    m_findPlace->setAccessibleName(m_findPlace->text());
    m_findPlace->setAutoDefault(false);
    m_progress = new QProgressBar(area);
    // An empty range makes the bar a busy indicator without a percentage.
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_progress->setFixedSize(40, 8);
    m_progress->setAccessibleName(QStringLiteral("Searching"));
    m_clear = new QPushButton(QStringLiteral("Clear"), area);
    m_clear->setAccessibleName(m_clear->text());
    m_clear->setAutoDefault(false);
    m_status = captionLabel(area, 0.9);
    m_status->setWordWrap(true);
    m_status->setAccessibleName(QStringLiteral("Search status"));

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addWidget(m_findPlace);
    buttons->addWidget(m_progress);
    buttons->addStretch(1);
    buttons->addWidget(m_clear);

    auto *layout = new QVBoxLayout(area);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(8);
    layout->addWidget(m_search);
    layout->addLayout(buttons);
    layout->addWidget(m_status);

    // textEdited is sent for the user's edits and not for setText, so a query written into the
    // field by queryChanged does not return to the store.
    connect(m_search, &QLineEdit::textEdited, this, [this](const QString &text) { m_store.search().setQuery(text); });
    connect(m_search, &QLineEdit::returnPressed, this, [this] { m_store.place().submitSearch(); });
    connect(m_findPlace, &QPushButton::clicked, this, [this] { m_store.place().submitSearch(); });
    connect(m_clear, &QPushButton::clicked, this, &LeftPane::clearSearch);
    return area;
}

void LeftPane::clearSearch()
{
    // The place search and the query are separate in the store, so both are reset. The field
    // itself is emptied by the queryChanged handler.
    m_store.place().dismissPlaceSearch();
    m_store.search().setQuery(QString());
}

bool LeftPane::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_search && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        // Only the bare key counts; Escape with Shift, for example, passes on to the field.
        if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier) {
            clearSearch();
            // Returning true ends the event here, so neither the line edit nor its parents handle
            // the key again.
            return true;
        }
        // Down moves into the list only while the list is the page shown; with place results or
        // the hint in front, the key stays with the field.
        if (key->key() == Qt::Key_Down && key->modifiers() == Qt::NoModifier && m_content->currentWidget() == m_list) {
            m_list->setFocus(Qt::TabFocusReason);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void LeftPane::setUnits(const QString &units)
{
    // Units are kept here as well as in the model because the status line names the search radius
    // in them.
    m_units = units;
    m_model->setUnits(units);
    updateStatus();
}

void LeftPane::setPlaceResultsWidget(QWidget *widget)
{
    // Adding the widget to the layout makes it a child of the slot, which then owns it. A second
    // call would put another widget below the first, not replace it.
    m_placeResults->layout()->addWidget(widget);
}

void LeftPane::showRefreshFailure(const RefreshFailure &failure)
{
    m_notice->showFailure(failure, m_store.data().lastUpdated());
}

void LeftPane::updateControls()
{
    // The loading flag counts only while the place search is showing, so a dismissed search
    // neither blocks the button nor keeps the bar visible.
    const bool loadingPlaces = m_store.place().placeSearch().showing && m_store.place().placeSearch().loading;
    // A query of spaces alone leaves this button disabled, yet it still shows Clear, which tests
    // the untrimmed text.
    m_findPlace->setEnabled(!m_store.search().query().trimmed().isEmpty() && !loadingPlaces);
    m_progress->setVisible(loadingPlaces || m_store.search().filtering());
    m_clear->setVisible(!m_store.search().query().isEmpty());
}

void LeftPane::updateContent()
{
    // Place results come before the list, even when repeaters match. The hint page is the last
    // resort, and its title is set before it is shown.
    if (m_store.place().placeSearch().showing) {
        m_content->setCurrentWidget(m_placeResults);
    } else if (m_model->rowCount() > 0) {
        m_content->setCurrentWidget(m_list);
    } else {
        m_empty->setLoading(m_store.data().busy() || m_store.data().loading());
        m_content->setCurrentWidget(m_empty);
    }
}

// Works from its arguments alone. The cases are tested in order of priority: a place search hides
// the repeater counts, as it hides the list in updateContent, and a loading search comes before
// one with a query to choose for.
QString LeftPane::statusText(bool placeSearchShowing, bool placeSearchLoading, const QString &placeQuery,
                             const QString &appliedQuery, qsizetype nearbyCount, const QString &units)
{
    if (placeSearchShowing && placeSearchLoading)
        return QStringLiteral("Searching for places…");
    if (placeSearchShowing)
        return QStringLiteral("Select a place for “") + placeQuery + QStringLiteral("”");
    // With an applied query and 12 repeaters this gives "12 matching repeaters". Without a query
    // the count is described by the radius around the map center instead.
    if (!appliedQuery.isEmpty())
        return QString::number(nearbyCount) + QStringLiteral(" matching repeaters");
    return QString::number(nearbyCount) + QStringLiteral(" repeaters within ") + DistanceText::nearbyRadius(units) +
           QStringLiteral(" of map center");
}

QString LeftPane::statusText() const
{
    return m_status->text();
}

void LeftPane::updateStatus()
{
    // The count comes from the store's nearby list and not from the model, so the text does not
    // depend on the model having been updated.
    const PlaceSearchState &places = m_store.place().placeSearch();
    m_status->setText(statusText(places.showing, places.loading, places.query, m_store.search().appliedQuery(),
                                 m_store.search().nearby().size(), m_units));
}

void LeftPane::updateDataDate()
{
    const std::optional<QDateTime> &when = m_store.data().lastUpdated();
    // With no update time known, the label is hidden and its old text left alone.
    m_dataUpdated->setVisible(when.has_value());
    if (when)
        m_dataUpdated->setText(QStringLiteral("Data updated ") + dataDateText(*when));
}
