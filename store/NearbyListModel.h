#pragma once

#include "core/GridLocator.h"
#include "core/MacRepeater.h"

#include <QAbstractListModel>

// The nearby list as rows for a list view: one row per repeater, in the list's order, with a
// role for every text a row shows. A new list is applied with the least change that keeps the
// view where it was: the same repeaters in the same order only refresh their distances, any
// other list moves the rows that stay (a layout change that carries selection and current row
// along) and adds or removes rows at the end. Main thread only.
class NearbyListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        CallsignRole,
        IsGMRSRole,
        BadgeRole,         // "GMRS" or "HAM"
        FrequencyTextRole, // "146.9400 MHz  FM"
        CityRole,
        DistanceTextRole, // from the centre, in the chosen unit
        OperationalRole,
        RepeaterRole, // the whole MacRepeater
    };

    explicit NearbyListModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    void setRepeaters(const MacRepeaterList &repeaters);
    // Where distances are measured from.
    void setCenter(const GeoCoordinate &center);
    // "km" or "mi".
    void setUnits(const QString &units);
    const QString &units() const { return m_units; }

    // The row of the repeater with this id, or -1.
    int rowOf(const QString &id) const;
    const MacRepeater &repeaterAt(int row) const
    {
        return row < m_rows.size() ? m_rows.at(row) : m_tail.at(m_tailOffset + row - m_rows.size());
    }

    static QString frequencyText(const MacRepeater &repeater);

signals:
    // Around every change of the rows, before the first and after the last model signal, so
    // that selection changes made by the change itself can be told from the user's.
    void rowsUpdateStarting();
    void rowsUpdateFinished();

private:
    void replaceRows(const MacRepeaterList &repeaters);
    void distancesChanged();

    MacRepeaterList m_rows;
    // While rows are added or removed at the end: the rows after m_rows, read in place from
    // the list that holds them (from m_tailOffset on), so that no repeater is copied.
    MacRepeaterList m_tail;
    qsizetype m_tailOffset = 0;
    GeoCoordinate m_center;
    QString m_units = QStringLiteral("km");
};
