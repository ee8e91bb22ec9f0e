/*
 * Links a selection model to an id kept elsewhere, remembering the last known id in m_selectedID.
 * Changes made by selectRowOf or a row update run with m_applying set, which keeps them from being
 * reported as the user's choice. After each row update the remembered id is selected again, so a
 * repeater that returns to the list regains its selection.
 */
#include "store/NearbySelectionSync.h"

#include "store/NearbyListModel.h"

#include <QItemSelectionModel>

NearbySelectionSync::NearbySelectionSync(NearbyListModel &model, IdSetter setSelectedID, QObject *parent)
    : QObject(parent)
    , m_model(model)
    , m_setSelectedID(std::move(setSelectedID))
    , m_selection(new QItemSelectionModel(&model, this))
{
    connect(&m_model, &NearbyListModel::rowsUpdateStarting, this, [this] { m_applying = true; });
    connect(&m_model, &NearbyListModel::rowsUpdateFinished, this, [this] {
        m_applying = false;
        selectRowOf(m_selectedID);
    });
    connect(m_selection, &QItemSelectionModel::selectionChanged, this, [this] { userSelectionChanged(); });
}

void NearbySelectionSync::selectedIDChanged(const std::optional<QString> &id)
{
    m_selectedID = id;
    selectRowOf(id);
}

void NearbySelectionSync::selectRowOf(const std::optional<QString> &id)
{
    const QModelIndexList selected = m_selection->selectedRows();
    const int row = id ? m_model.rowOf(*id) : -1;
    if (row < 0 && selected.isEmpty())
        return;
    // Leaves a correct selection alone, so the current row is not set again.
    if (row >= 0 && selected.size() == 1 && selected.first().row() == row)
        return;
    m_applying = true;
    if (row < 0) {
        m_selection->clearSelection();
    } else {
        const QModelIndex index = m_model.index(row);
        m_selection->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    }
    m_applying = false;
}

void NearbySelectionSync::userSelectionChanged()
{
    if (m_applying)
        return;
    const QModelIndexList selected = m_selection->selectedRows();
    std::optional<QString> id;
    if (!selected.isEmpty())
        id = m_model.repeaterAt(selected.first().row()).id;
    if (id == m_selectedID)
        return;
    // Stored before the setter runs, so a selectedIDChanged call it triggers finds the row already
    // selected.
    m_selectedID = id;
    m_setSelectedID(id);
}
