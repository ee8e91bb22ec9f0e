/*
 * Shows one of four stacked pages, for loading, failure, results or nothing found, chosen from the
 * state it is given. The constructor builds all the pages once; after that setState is the single
 * place that switches pages and refills the list. The panel starts no search itself: going back,
 * retrying and choosing a place leave as signals, and whoever owns the search answers with a new
 * state.
 */
#include "ui/main/PlaceResultsPanel.h"

#include "ui/main/PlaceResultList.h"
#include "ui/main/TextStyles.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QUrl>
#include <QVBoxLayout>

using TextStyles::Size;

namespace {

QLabel *centredLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    // Plain text keeps Qt from reading markup in the message, which matters for error text that
    // arrives with the state.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

} // namespace

PlaceResultsPanel::PlaceResultsPanel(const QString &credit, QWidget *parent)
    : QWidget(parent)
{
    setAccessibleName(QStringLiteral("Place results"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *top = new QHBoxLayout;
    top->setContentsMargins(10, 10, 10, 10);
    auto *back =
        new QPushButton(QIcon::fromTheme(QStringLiteral("go-previous")), QStringLiteral("Back to Repeaters"), this);
    back->setObjectName(QStringLiteral("backToRepeaters"));
    back->setAutoDefault(false);
    TextStyles::padButton(*back);
    connect(back, &QPushButton::clicked, this, &PlaceResultsPanel::backRequested);
    top->addWidget(back);
    // The stretch takes the spare width, so the button keeps its natural size at the left.
    top->addStretch(1);
    layout->addLayout(top);

    m_pages = new QStackedWidget(this);
    layout->addWidget(m_pages, 1);

    m_loadingPage = new QWidget(m_pages);
    {
        auto *page = new QVBoxLayout(m_loadingPage);
        page->setContentsMargins(16, 16, 16, 16);
        page->setSpacing(8);
        page->addStretch(1);
        auto *progress = new QProgressBar(m_loadingPage);
        progress->setRange(0, 0);
        progress->setTextVisible(false);
        progress->setFixedWidth(120);
        progress->setAccessibleName(kFinding);
        page->addWidget(progress, 0, Qt::AlignHCenter);
        page->addWidget(centredLabel(kFinding, m_loadingPage));
        page->addStretch(1);
    }
    m_pages->addWidget(m_loadingPage);

    m_errorPage = new QWidget(m_pages);
    {
        auto *page = new QVBoxLayout(m_errorPage);
        page->setContentsMargins(16, 16, 16, 16);
        page->setSpacing(12);
        page->addStretch(1);
        m_error = centredLabel(QString(), m_errorPage);
        page->addWidget(m_error);
        m_retry = new QPushButton(QStringLiteral("Try Again"), m_errorPage);
        m_retry->setAutoDefault(false);
        TextStyles::padButton(*m_retry);
        connect(m_retry, &QPushButton::clicked, this, &PlaceResultsPanel::retryRequested);
        page->addWidget(m_retry, 0, Qt::AlignHCenter);
        page->addStretch(1);
    }
    m_pages->addWidget(m_errorPage);

    m_resultsPage = new QWidget(m_pages);
    {
        auto *page = new QVBoxLayout(m_resultsPage);
        page->setContentsMargins(0, 0, 0, 0);
        page->setSpacing(0);
        auto *list = new PlaceResultList(m_resultsPage);
        list->setAccessibleName(QStringLiteral("Places found"));
        connect(list, &PlaceResultList::chosen, this, &PlaceResultsPanel::choose);
        // The member has the base type QListWidget, which lacks the chosen signal, so the
        // connection is made through the local pointer first.
        m_results = list;
        page->addWidget(m_results, 1);
        m_credit = new QLabel(credit, m_resultsPage);
        m_credit->setTextFormat(Qt::PlainText);
        m_credit->setWordWrap(true);
        m_credit->setContentsMargins(10, 6, 10, 8);
        TextStyles::style(*m_credit, Size::caption2, TextStyles::secondaryColor(*this));
        // An empty credit would otherwise still take up its margins below the list.
        m_credit->setVisible(!credit.isEmpty());
        page->addWidget(m_credit);
    }
    m_pages->addWidget(m_resultsPage);

    m_emptyPage = new QWidget(m_pages);
    {
        auto *page = new QVBoxLayout(m_emptyPage);
        page->setContentsMargins(16, 16, 16, 16);
        page->addStretch(1);
        QLabel *hint = centredLabel(kNoResults, m_emptyPage);
        TextStyles::style(*hint, Size::body, TextStyles::secondaryColor(*this));
        page->addWidget(hint);
        page->addStretch(1);
    }
    m_pages->addWidget(m_emptyPage);

    // Applies the default state to pick the first page. It has to come last, because setState uses
    // the pages, the error label and the list created above.
    setState(m_state);
}

// Compares the host alone, so the path, port and letter case of the address make no difference. An
// address from which QUrl gets no host, such as one without a scheme, gives an empty credit.
QString PlaceResultsPanel::creditFor(const QString &geocoderUrl)
{
    const QString host = QUrl(geocoderUrl).host().toLower();
    if (host == QLatin1String("nominatim.openstreetmap.org"))
        return QStringLiteral("© OpenStreetMap contributors");
    return QString();
}

void PlaceResultsPanel::setState(const PlaceSearchState &state)
{
    // Must be worked out before m_state is overwritten. When the results are unchanged the items
    // are kept, and with them the user's current row and scroll position; the count check forces a
    // refill if the list is out of step with the stored state.
    const bool sameResults = state.results == m_state.results && m_results->count() == state.results.size();
    m_state = state;
    // The order sets the priority: loading hides an earlier error or earlier results, and an error
    // hides results. The empty page is reached only when none of these apply.
    if (state.loading) {
        m_pages->setCurrentWidget(m_loadingPage);
    } else if (state.error) {
        m_error->setText(*state.error);
        m_pages->setCurrentWidget(m_errorPage);
    } else if (!state.results.isEmpty()) {
        m_pages->setCurrentWidget(m_resultsPage);
    } else {
        m_pages->setCurrentWidget(m_emptyPage);
    }
    if (sameResults)
        return;
    // The list is refilled whichever page is showing, so it matches m_state even while hidden.
    m_results->clear();
    for (const PlaceResult &result : state.results) {
        auto *item = new QListWidgetItem(result.name, m_results);
        item->setData(PlaceResultList::kAddressRole, result.address);
        item->setData(PlaceResultList::kIdRole, result.id);
        // The address is held in a custom role that assistive tools don't read, so both parts are
        // joined for them, as in "Springfield, Illinois".
        item->setData(Qt::AccessibleTextRole,
                      result.address.isEmpty() ? result.name : result.name + QStringLiteral(", ") + result.address);
    }
    // Makes the first row current without selecting it: Return works as soon as the list has
    // focus, yet no row looks chosen. Setting the current row does not emit chosen.
    if (m_results->count() > 0)
        m_results->setCurrentRow(0, QItemSelectionModel::NoUpdate);
}

// Reports the id stored with the item and leaves the page and state as they are, so any change
// after a choice comes through setState.
void PlaceResultsPanel::choose(const QListWidgetItem *item)
{
    if (item)
        emit placeChosen(item->data(PlaceResultList::kIdRole).toUuid());
}
