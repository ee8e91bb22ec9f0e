/*
 * Feeds a list view from a repeater list and turns each new list into model signals. setRepeaters
 * either refreshes rows in place or hands over to replaceRows, with the two rowsUpdate signals
 * around both. Every read goes through repeaterAt, which joins m_rows with a tail that is filled
 * only during replaceRows, so a view asking in the middle of a change still gets a row for each
 * index it knows. Distance texts are computed on each read, so a new centre or unit only needs an
 * announcement.
 */
#include "store/NearbyListModel.h"

#include "core/SurfaceDistance.h"
#include "store/DistanceText.h"

#include <QHash>

NearbyListModel::NearbyListModel(QObject *parent)
    : QAbstractListModel(parent)
{}

int NearbyListModel::rowCount(const QModelIndex &parent) const
{
    // Growing from 3 rows to 5, the tail is the new list with offset 3, so the count is 3 + 5 - 3
    // = 5. Otherwise the tail is empty and the offset 0.
    return parent.isValid() ? 0 : int(m_rows.size() + m_tail.size() - m_tailOffset);
}

QVariant NearbyListModel::data(const QModelIndex &index, int role) const
{
    // repeaterAt relies on a valid row, so a stale or foreign index has to stop here.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const MacRepeater &repeater = repeaterAt(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case CallsignRole:
        return repeater.callsign;
    case Qt::AccessibleTextRole:
        return QStringList{repeater.callsign, repeater.isGMRS ? QStringLiteral("GMRS") : QStringLiteral("HAM"),
                           frequencyText(repeater), repeater.city, data(index, DistanceTextRole).toString()}
                   .join(QLatin1StringView(", ")) +
               (repeater.operational ? QString() : QStringLiteral(", Offline"));
    case IdRole:
        return repeater.id;
    case IsGMRSRole:
        return repeater.isGMRS;
    case BadgeRole:
        return repeater.isGMRS ? QStringLiteral("GMRS") : QStringLiteral("HAM");
    case FrequencyTextRole:
        return frequencyText(repeater);
    case CityRole:
        return repeater.city;
    case DistanceTextRole:
        return DistanceText::format(
            SurfaceDistance::meters(m_center, GeoCoordinate{repeater.latitude, repeater.longitude}), m_units);
    case OperationalRole:
        return repeater.operational;
    case RepeaterRole:
        return QVariant::fromValue(repeater);
    default:
        return {};
    }
}

QHash<int, QByteArray> NearbyListModel::roleNames() const
{
    QHash<int, QByteArray> names = QAbstractListModel::roleNames();
    names.insert({{IdRole, "id"},
                  {CallsignRole, "callsign"},
                  {IsGMRSRole, "isGMRS"},
                  {BadgeRole, "badge"},
                  {FrequencyTextRole, "frequencyText"},
                  {CityRole, "city"},
                  {DistanceTextRole, "distanceText"},
                  {OperationalRole, "operational"},
                  {RepeaterRole, "repeater"}});
    return names;
}

QString NearbyListModel::frequencyText(const MacRepeater &repeater)
{
    // The frequency is in hertz: 146940000 becomes "146.9400 MHz" before the mode.
    return QString::asprintf("%.4f MHz  ", repeater.frequency / 1000000) + repeater.mode;
}

int NearbyListModel::rowOf(const QString &id) const
{
    for (int row = 0, count = rowCount(); row < count; ++row) {
        if (repeaterAt(row).id == id)
            return row;
    }
    return -1;
}

void NearbyListModel::setRepeaters(const MacRepeaterList &repeaters)
{
    // Only ids are compared, so other fields may differ. The size test comes first because
    // std::equal reads as many of the old rows as there are new ones.
    const bool sameRows = repeaters.size() == m_rows.size() &&
                          std::equal(repeaters.cbegin(), repeaters.cend(), m_rows.cbegin(),
                                     [](const MacRepeater &a, const MacRepeater &b) { return a.id == b.id; });
    emit rowsUpdateStarting();
    if (sameRows) {
        m_rows = repeaters;
        if (!m_rows.isEmpty())
            emit dataChanged(index(0), index(int(m_rows.size()) - 1));
    } else {
        replaceRows(repeaters);
    }
    emit rowsUpdateFinished();
}

// A layout change moves every persistent index (the view's selection, current row and
// scroll anchor) to the row where its repeater now is; a repeater that left the list drops
// its indexes. The row count changes outside the layout change, at the end of the list.
void NearbyListModel::replaceRows(const MacRepeaterList &repeaters)
{
    const qsizetype oldCount = m_rows.size();
    const qsizetype newCount = repeaters.size();
    // With one side empty no row can stay, so a reset loses nothing.
    if (oldCount == 0 || newCount == 0) {
        beginResetModel();
        m_rows = repeaters;
        endResetModel();
        return;
    }
    // Added rows must exist before the layout change, which may move an index to any row of the
    // new list.
    if (newCount > oldCount) {
        beginInsertRows({}, int(oldCount), int(newCount) - 1);
        m_tail = repeaters;
        m_tailOffset = oldCount;
        endInsertRows();
    }

    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // Read after the signal, because views and selection models may create persistent indexes in
    // answer to it.
    const QModelIndexList persistent = persistentIndexList();
    QHash<QString, int> newRowOfId;
    newRowOfId.reserve(persistent.size());
    for (const QModelIndex &index : persistent)
        newRowOfId.insert(repeaterAt(index.row()).id, -1);
    if (!newRowOfId.isEmpty()) {
        qsizetype unresolved = newRowOfId.size();
        for (qsizetype row = 0; row < newCount && unresolved > 0; ++row) {
            const auto found = newRowOfId.find(repeaters.at(row).id);
            // The first row wins when an id occurs twice.
            if (found != newRowOfId.end() && found.value() < 0) {
                found.value() = int(row);
                --unresolved;
            }
        }
    }
    QModelIndexList moved;
    moved.reserve(persistent.size());
    for (const QModelIndex &index : persistent) {
        // Needs the old rows, so this runs before m_rows is replaced.
        const int row = newRowOfId.value(repeaterAt(index.row()).id, -1);
        moved.append(row < 0 ? QModelIndex() : createIndex(row, 0));
    }
    // Rows about to be removed keep their place until the removal below.
    if (oldCount > newCount) {
        // Shrinking from 5 rows to 3, the old rows 3 and 4 stay readable here and the count stays
        // 5 until they are removed.
        m_tail = m_rows;
        m_tailOffset = newCount;
    } else {
        m_tail.clear();
        m_tailOffset = 0;
    }
    m_rows = repeaters;
    changePersistentIndexList(persistent, moved);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);

    if (oldCount > newCount) {
        // Moved indexes all point below newCount, so this removal drops none of them.
        beginRemoveRows({}, int(newCount), int(oldCount) - 1);
        m_tail.clear();
        m_tailOffset = 0;
        endRemoveRows();
    }
}

void NearbyListModel::setCenter(const GeoCoordinate &center)
{
    if (center == m_center)
        return;
    m_center = center;
    distancesChanged();
}

void NearbyListModel::setUnits(const QString &units)
{
    if (units == m_units)
        return;
    m_units = units;
    distancesChanged();
}

void NearbyListModel::distancesChanged()
{
    // An empty list has no valid first index to announce. The accessible text is included because
    // it contains the distance.
    if (!m_rows.isEmpty())
        emit dataChanged(index(0), index(int(m_rows.size()) - 1), {DistanceTextRole, Qt::AccessibleTextRole});
}
