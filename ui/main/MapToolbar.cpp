/*
 * Builds a fixed tool bar that takes state in through setters and passes the user's actions out. A
 * picked style and a location request leave as signals, while the add button calls the injected
 * opener directly. The picker's rows are filled in the order of allMapStyles, so a row number is
 * also an index into that array, and the constructor, setMapStyle and mapStyle all depend on that
 * match.
 */
#include "ui/main/MapToolbar.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QProgressBar>
#include <QToolButton>

namespace {

QToolButton *toolButton(const QString &text, const QString &icon, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setText(text);
    button->setAccessibleName(text);
    button->setIcon(QIcon::fromTheme(icon));
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setFocusPolicy(Qt::StrongFocus);
    button->setAutoRaise(true);
    return button;
}

} // namespace

MapToolbar::MapToolbar(ServiceEndpoints endpoints, QWidget *parent, UrlOpener openUrl)
    : QToolBar(QStringLiteral("Map Controls"), parent)
    , m_endpoints(std::move(endpoints))
    , m_openUrl(std::move(openUrl))
{
    setObjectName(QStringLiteral("mapControls"));
    setAccessibleName(QStringLiteral("Map Controls"));
    setMovable(false);
    setFloatable(false);

    // The picker with its title, as one item so that they stay together.
    auto *pickerBox = new QWidget(this);
    auto *pickerRow = new QHBoxLayout(pickerBox);
    pickerRow->setContentsMargins(4, 0, 4, 0);
    pickerRow->setSpacing(6);
    auto *title = new QLabel(QStringLiteral("Map"), pickerBox);
    m_picker = new QComboBox(pickerBox);
    for (MapStyle style : allMapStyles)
        m_picker->addItem(mapStyleLabel(style), mapStyleName(style));
    m_picker->setFixedWidth(kPickerWidth);
    m_picker->setToolTip(QStringLiteral("Choose Standard, Satellite, or Topographic"));
    m_picker->setAccessibleName(QStringLiteral("Map"));
    m_picker->setFocusPolicy(Qt::StrongFocus);
    title->setBuddy(m_picker);
    pickerRow->addWidget(title);
    pickerRow->addWidget(m_picker);
    addWidget(pickerBox);
    // The activated signal comes only from the user's own choice. With currentIndexChanged,
    // setMapStyle would be echoed back as if the user had picked the style.
    connect(m_picker, &QComboBox::activated, this, [this](int index) {
        if (index >= 0 && index < int(allMapStyles.size()))
            emit mapStyleChosen(allMapStyles[size_t(index)]);
    });

    m_locate = toolButton(QStringLiteral("My Location"), QStringLiteral("find-location"), this);
    connect(m_locate, &QToolButton::clicked, this, &MapToolbar::locateRequested);
    addWidget(m_locate);

    m_busy = new QProgressBar(this);
    // An empty range makes Qt draw a moving busy indicator instead of a percentage.
    m_busy->setRange(0, 0);
    m_busy->setTextVisible(false);
    m_busy->setFixedSize(48, 12);
    m_busy->setAccessibleName(QStringLiteral("Refreshing repeaters"));
    // A widget in a tool bar is shown and hidden through the action that addWidget returns, so
    // setBusy works on this action and not on the bar itself.
    m_busyAction = addWidget(m_busy);
    m_busyAction->setVisible(false);

    m_addRepeater = toolButton(QStringLiteral("Add Repeater"), QStringLiteral("list-add"), this);
    m_addRepeater->setToolTip(QStringLiteral("Add a repeater at the current map center"));
    // The address is built at the click, so it uses the centre most recently given to setCenter.
    connect(m_addRepeater, &QToolButton::clicked, this, [this] { m_openUrl(addRepeaterUrl()); });
    addWidget(m_addRepeater);
}

void MapToolbar::setMapStyle(MapStyle style)
{
    // A style missing from the array yields an index one past the last row, which leaves the
    // picker with no current row; mapStyle then falls back to standard.
    const auto index = std::find(allMapStyles.begin(), allMapStyles.end(), style) - allMapStyles.begin();
    m_picker->setCurrentIndex(int(index));
}

MapStyle MapToolbar::mapStyle() const
{
    const int index = m_picker->currentIndex();
    return index >= 0 && index < int(allMapStyles.size()) ? allMapStyles[size_t(index)] : MapStyle::standard;
}

void MapToolbar::setBusy(bool busy)
{
    m_busyAction->setVisible(busy);
}

void MapToolbar::setCenter(const GeoCoordinate &center)
{
    m_center = center;
}

QUrl MapToolbar::addRepeaterUrl() const
{
    return m_endpoints.addRepeaterPage(m_center.latitude, m_center.longitude);
}
