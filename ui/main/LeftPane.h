#pragma once

#include "core/MacRepeater.h"

#include <QWidget>

class EmptyStateView;
class MacRepeaterStore;
class NearbyListModel;
class NearbySelectionSync;
class QLabel;
class QToolButton;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class RefreshNoticeBar;
class RepeaterListView;
struct RefreshFailure;

// The left pane of the main window: the search field with "Find Place or Grid", a small
// progress indicator and "Clear"; the status line; the refresh notice; then the repeater list,
// the place results or the empty state; and when the data was obtained. Reads everything from
// the store and writes only the query, the selection and the place search's opening and
// closing. Main thread only; the store must outlive the pane.
class LeftPane : public QWidget
{
    Q_OBJECT
public:
    explicit LeftPane(MacRepeaterStore &store, QWidget *parent = nullptr);

    // "km" or "mi": the unit of the distances and of the status line.
    void setUnits(const QString &units);
    // The place results; shown instead of the list while a place search is open.
    void setPlaceResultsWidget(QWidget *widget);

    QLineEdit *searchField() const { return m_search; }
    RepeaterListView *listView() const { return m_list; }
    NearbyListModel *listModel() const { return m_model; }
    RefreshNoticeBar *refreshNotice() const { return m_notice; }
    QString statusText() const;
    // The search area's status line, the first that applies.
    static QString statusText(bool placeSearchShowing, bool placeSearchLoading, const QString &placeQuery,
                              const QString &appliedQuery, qsizetype nearbyCount, const QString &units);

signals:
    void instructionsRequested(const MacRepeater &repeater);
    // The "Export for Radio…" button under the list.
    void exportRequested();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *makeSearchArea();
    void clearSearch();
    void showRefreshFailure(const RefreshFailure &failure);
    void updateControls();
    void updateContent();
    void updateStatus();
    void updateDataDate();

    MacRepeaterStore &m_store;
    QString m_units = QStringLiteral("km");
    NearbyListModel *m_model = nullptr;
    NearbySelectionSync *m_selection = nullptr;

    QLineEdit *m_search = nullptr;
    QPushButton *m_findPlace = nullptr;
    QProgressBar *m_progress = nullptr;
    QPushButton *m_clear = nullptr;
    QLabel *m_status = nullptr;
    RefreshNoticeBar *m_notice = nullptr;
    QStackedWidget *m_content = nullptr;
    RepeaterListView *m_list = nullptr;
    QWidget *m_placeResults = nullptr;
    EmptyStateView *m_empty = nullptr;
    QLabel *m_dataUpdated = nullptr;
    QToolButton *m_export = nullptr;
};
