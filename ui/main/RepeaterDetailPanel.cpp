/*
 * Builds a column of labels and buttons once and refills it from two stored values, the repeater
 * and the user's position. setRepeater() and setLocation() each replace one value and call
 * refresh(), which works from both, so they may come in any order. The button handlers read the
 * stored repeater at the time of the click, not at construction. Web pages and mail go out through
 * m_openUrl, copying goes straight to the clipboard, and the close, elevation and instructions
 * requests leave as signals.
 */
#include "ui/main/RepeaterDetailPanel.h"

#include "core/ServiceEndpoints.h"
#include "ui/main/FlowLayout.h"
#include "ui/main/RepeaterDetailTexts.h"
#include "ui/main/TextStyles.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

using TextStyles::Size;

namespace {

// Plain text is forced because QLabel otherwise guesses the format, and a record's text that looks
// like markup would be rendered instead of shown as written.
QLabel *selectableLabel(QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    label->setCursor(Qt::IBeamCursor);
    return label;
}

} // namespace

RepeaterDetailPanel::RepeaterDetailPanel(QWidget *parent, UrlOpener openUrl)
    : QWidget(parent)
    , m_openUrl(std::move(openUrl))
{
    setAccessibleName(QStringLiteral("Repeater details"));
    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(10);
    layout->setContentsMargins(16, 16, 16, 16);

    auto *header = new QHBoxLayout;
    header->setSpacing(8);
    m_callsign = new QLabel(this);
    m_callsign->setTextFormat(Qt::PlainText);
    TextStyles::style(*m_callsign, Size::title2);
    m_state = new QLabel(this);
    m_state->setTextFormat(Qt::PlainText);
    m_close = new QToolButton(this);
    m_close->setIcon(QIcon::fromTheme(QStringLiteral("window-close")));
    // An icon theme without this icon gives a null icon; the cross character then keeps the button
    // from being blank.
    if (m_close->icon().isNull())
        m_close->setText(QStringLiteral("\u2715"));
    m_close->setAutoRaise(true);
    m_close->setToolTip(QStringLiteral("Close details"));
    m_close->setAccessibleName(QStringLiteral("Close details"));
    // A tool button takes focus only by Tab unless told otherwise; this lets a click focus it too.
    m_close->setFocusPolicy(Qt::StrongFocus);
    connect(m_close, &QToolButton::clicked, this, &RepeaterDetailPanel::closeRequested);
    header->addWidget(m_callsign, 0, Qt::AlignVCenter);
    header->addWidget(m_state, 0, Qt::AlignVCenter);
    header->addStretch(1);
    header->addWidget(m_close, 0, Qt::AlignVCenter);
    layout->addLayout(header);

    m_summary = new QLabel(this);
    m_summary->setTextFormat(Qt::PlainText);
    m_summary->setWordWrap(true);
    layout->addWidget(m_summary);

    m_tones = selectableLabel(this);
    m_tones->setWordWrap(true);
    TextStyles::style(*m_tones, Size::callout);
    layout->addWidget(m_tones);

    m_notes = selectableLabel(this);
    m_notes->setWordWrap(true);
    layout->addWidget(m_notes);

    m_position = selectableLabel(this);
    TextStyles::style(*m_position, Size::caption);
    layout->addWidget(m_position);

    // One row where there is room; in a narrow pane the buttons wrap instead of widening it.
    auto *actions = new FlowLayout(8, 8);
    m_pageLink = makeButton(QStringLiteral("Repeater Page"), QString());
    // The address is read on the click. refresh() hides this button and the comment button while
    // the repeater has no page, so neither can be clicked then.
    connect(m_pageLink, &QPushButton::clicked, this, [this] { m_openUrl(m_repeater.pageUrl()); });
    m_commentLink = makeButton(QStringLiteral("Comment"), QString());
    connect(m_commentLink, &QPushButton::clicked, this,
            [this] { m_openUrl(ServiceEndpoints::commentPage(m_repeater.pageUrl())); });
    m_elevation = makeButton(QStringLiteral(" Elevation Profile "), QStringLiteral("image-x-generic"));
    // The spaces in the label only pad it on screen, so the accessible name is given without them.
    m_elevation->setAccessibleName(QStringLiteral("Elevation Profile"));
    connect(m_elevation, &QPushButton::clicked, this, &RepeaterDetailPanel::requestElevationProfile);
    m_instructions = makeButton(QStringLiteral(" Radio Instructions "), QStringLiteral("help-contents"));
    m_instructions->setToolTip(QStringLiteral("Step-by-step radio programming instructions"));
    connect(m_instructions, &QPushButton::clicked, this, [this] { emit instructionsRequested(m_repeater); });
    m_share = makeButton(QStringLiteral("Share"), QStringLiteral("emblem-shared"));
    m_share->setAccessibleName(QStringLiteral("Share"));
    // setMenu() does not take ownership, so the menu is made a child of the button and is deleted
    // with it. With a menu set, a press opens it, and the button needs no click handler of its
    // own.
    m_shareMenu = new QMenu(m_share);
    m_shareMenu->addAction(QStringLiteral("Copy to Clipboard"), this, &RepeaterDetailPanel::copyShareText);
    m_shareMenu->addAction(QStringLiteral("Send by E-mail"), this, &RepeaterDetailPanel::mailShareText);
    m_share->setMenu(m_shareMenu);
    for (QPushButton *button : {m_pageLink, m_commentLink, m_elevation, m_instructions, m_share})
        actions->addWidget(button);
    layout->addLayout(actions);

    m_hint = new QLabel(kLocationHint, this);
    m_hint->setTextFormat(Qt::PlainText);
    m_hint->setWordWrap(true);
    TextStyles::style(*m_hint, Size::caption, TextStyles::secondaryColor(*this));
    layout->addWidget(m_hint);
    layout->addStretch(1);

    // Settles the texts, visibility and enabled state for the default repeater before a setter is
    // called. It must come last, because refresh() uses the widgets created above.
    refresh();
}

QPushButton *RepeaterDetailPanel::makeButton(const QString &text, const QString &icon)
{
    auto *button = new QPushButton(text, this);
    if (!icon.isEmpty())
        button->setIcon(QIcon::fromTheme(icon));
    // Keeps the button from answering Enter as a default button if the panel is placed in a
    // dialog.
    button->setAutoDefault(false);
    // Must follow the text and the icon, because the padding is added to the size they ask for.
    TextStyles::padButton(*button);
    return button;
}

void RepeaterDetailPanel::setRepeater(const MacRepeater &repeater)
{
    m_repeater = repeater;
    refresh();
}

void RepeaterDetailPanel::setLocation(const std::optional<GeoCoordinate> &location)
{
    m_location = location;
    refresh();
}

// Sets each property in both directions, shown or hidden, enabled or disabled, so nothing of the
// previous repeater or position remains.
void RepeaterDetailPanel::refresh()
{
    m_callsign->setText(m_repeater.callsign);
    m_state->setText(m_repeater.operational ? QStringLiteral("Operational") : QStringLiteral("Offline"));
    // This label is styled on each refresh because its colour follows the state. Size::body leaves
    // the font size alone, so repeating it is harmless; a scaled size such as title2 would grow
    // each time, from 10 to 13 to 16.9 points.
    TextStyles::style(*m_state, Size::body,
                      m_repeater.operational ? TextStyles::kOperationalGreen : TextStyles::kOfflineRed);
    m_summary->setText(RepeaterDetailTexts::summary(m_repeater));
    m_tones->setText(RepeaterDetailTexts::tones(m_repeater));
    m_notes->setText(m_repeater.notes);
    // A hidden label takes no room in the layout, so empty notes leave no gap.
    m_notes->setVisible(!m_repeater.notes.isEmpty());
    m_position->setText(RepeaterDetailTexts::position(m_repeater));

    m_pageLink->setVisible(m_repeater.hasPageURL());
    // A GMRS repeater keeps its page button but gets no comment button.
    m_commentLink->setVisible(m_repeater.hasPageURL() && !m_repeater.isGMRS);
    // The button and the hint depend on the same value: without a position the button is disabled
    // and the hint says how to enable it.
    m_elevation->setEnabled(m_location.has_value());
    m_instructions->setAccessibleName(QStringLiteral("Radio programming instructions for ") + m_repeater.callsign);
    m_hint->setVisible(!m_location.has_value());
}

void RepeaterDetailPanel::requestElevationProfile()
{
    // The disabled button already prevents this case; the check keeps the dereference below valid
    // for other callers too.
    if (!m_location)
        return;
    emit elevationProfileRequested(m_repeater.callsign, *m_location, {m_repeater.latitude, m_repeater.longitude});
}

void RepeaterDetailPanel::copyShareText()
{
    QGuiApplication::clipboard()->setText(RepeaterDetailTexts::share(m_repeater));
}

void RepeaterDetailPanel::mailShareText()
{
    // The mailto: address takes the same way out as the web pages, so an opener passed to the
    // constructor receives both.
    m_openUrl(RepeaterDetailTexts::shareMail(m_repeater));
}
