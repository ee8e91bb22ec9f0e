#pragma once

#include "core/PlaceSearchState.h"

#include <QUuid>
#include <QWidget>

class QLabel;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QStackedWidget;

// What the left pane shows while a place search is open: "Back to Repeaters", then the search's
// progress, its failure with "Try Again", its results, or the hint that nothing was found.
// Shows a PlaceSearchState value and reports the user's choices through signals. Main thread
// only.
class PlaceResultsPanel : public QWidget
{
    Q_OBJECT

public:
    // credit: the geocoder's required credit, shown under the results (empty: none).
    explicit PlaceResultsPanel(const QString &credit, QWidget *parent = nullptr);

    void setState(const PlaceSearchState &state);
    const PlaceSearchState &state() const { return m_state; }

    // The credit the geocoder at this base address asks for: OpenStreetMap's for the public
    // geocoder, nothing for one the program does not know.
    static QString creditFor(const QString &geocoderUrl);

    static inline const QString kFinding = QStringLiteral("Finding places…");
    static inline const QString kNoResults = QStringLiteral("No places found. Try adding a state, region, or country.");

signals:
    void backRequested();
    void retryRequested();
    void placeChosen(const QUuid &id);

private:
    void choose(const QListWidgetItem *item);

    PlaceSearchState m_state;
    QStackedWidget *m_pages;
    QWidget *m_loadingPage;
    QWidget *m_errorPage;
    QWidget *m_resultsPage;
    QWidget *m_emptyPage;
    QLabel *m_error;
    QPushButton *m_retry;
    QListWidget *m_results;
    QLabel *m_credit;
};
