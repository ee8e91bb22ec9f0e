/*
 * Builds the map widget and wires it together: store signals go to the coordinator, which brings
 * the map view up to date, and clicks on the zoom buttons go to the coordinator too. The map view
 * fills the widget, and the zoom control floats above it as its child. The constructor hands the
 * view its centre, callback and delegate before the widget can be shown, then runs one update by
 * hand. The destructor dismantles the coordinator while the child widgets still exist.
 */
#include "map/view/RepeaterMap.h"

#include "map/view/StartupMapView.h"
#include "store/MacRepeaterStore.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

RepeaterMap::RepeaterMap(MacRepeaterStore &store, Coordinator::OverlayFactory topographicOverlay, QWidget *parent)
    : QWidget(parent)
    , m_store(store)
{
    m_coordinator = new Coordinator(store, std::move(topographicOverlay), this);

    m_mapView = new StartupMapView(this);
    // Set before the view can be shown, because the view reads the centre in its show and resize
    // events.
    m_mapView->initialCenter = store.center();
    m_coordinator->setMap(m_mapView);
    // The map view holds the callback, so the lambda checks a guarded pointer instead of relying
    // on the coordinator still being there.
    QPointer<Coordinator> coordinator(m_coordinator);
    m_mapView->onInitialRegionRestored = [coordinator] {
        if (coordinator)
            coordinator->schedulePins(0);
    };
    m_mapView->setDelegate(m_coordinator);
    m_mapView->setShowsUserLocation(true);
    // The signal below reports only later changes, so the present location is handed over once
    // here.
    m_mapView->setUserLocation(store.location());
    connect(&store, &MacRepeaterStore::locationChanged, m_mapView,
            [this] { m_mapView->setUserLocation(m_store.location()); });

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_mapView);

    m_zoomControl = makeZoomControl();

    // Everything of the store that the map shows.
    for (auto signal : {&MacRepeaterStore::mapStyleChanged, &MacRepeaterStore::selectedIDChanged,
                        &MacRepeaterStore::mapRepeatersChanged, &MacRepeaterStore::repeatersChanged,
                        &MacRepeaterStore::destinationChanged})
        connect(&store, signal, m_coordinator, &Coordinator::updateMapView);
    // Signals sent before the connections were made are lost, so one direct call brings the map to
    // the store's present state.
    m_coordinator->updateMapView();
}

RepeaterMap::~RepeaterMap()
{
    // Must run here: the QWidget destructor deletes the coordinator and the map view only after
    // this body ends.
    m_coordinator->dismantle();
}

QWidget *RepeaterMap::makeZoomControl()
{
    // A child of the map view but in no layout, so it overlaps the map instead of taking space
    // from it.
    auto *control = new QWidget(m_mapView);
    control->setObjectName(QStringLiteral("zoomControl"));
    auto *row = new QHBoxLayout(control);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    QPushButton *out = makeZoomButton(QStringLiteral("\u2212"), QStringLiteral("Zoom out"));
    connect(out, &QPushButton::clicked, m_coordinator, &Coordinator::zoomOut);
    row->addWidget(out);
    QPushButton *in = makeZoomButton(QStringLiteral("+"), QStringLiteral("Zoom in"));
    connect(in, &QPushButton::clicked, m_coordinator, &Coordinator::zoomIn);
    row->addWidget(in);

    // Both buttons have a fixed size, so the corner position never needs updating.
    const QSize size(2 * kZoomButtonWidth, kZoomButtonHeight);
    control->setFixedSize(size);
    // With the present constants the size is 68 x 32, which puts the control at x = 70 - 68 = 2, y
    // = 32 - 32 = 0.
    control->move(kZoomControlTrailing - size.width(), kZoomControlBottom - size.height());
    control->raise();
    return control;
}

QPushButton *RepeaterMap::makeZoomButton(const QString &title, const QString &label)
{
    // Created without a parent; adding it to the row's layout makes the control its owner.
    auto *button = new QPushButton(title);
    button->setToolTip(label);
    button->setAccessibleName(label);
    button->setFixedSize(kZoomButtonWidth, kZoomButtonHeight);
    // Reachable with the Tab key, but a click does not take the keyboard focus from the map.
    button->setFocusPolicy(Qt::TabFocus);
    QFont font = button->font();
    font.setPixelSize(20);
    button->setFont(font);
    // A square gray bezel that reads on light and dark map tiles alike.
    button->setStyleSheet(QStringLiteral("QPushButton { background: #8e8e93; color: white; border: 1px solid #6c6c70; "
                                         "border-radius: 0; padding: 0; }"
                                         "QPushButton:hover { background: #7c7c81; }"
                                         "QPushButton:pressed { background: #636366; }"
                                         "QPushButton:focus { border: 1px solid #0a84ff; }"));
    return button;
}
