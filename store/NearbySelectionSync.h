#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class NearbyListModel;
class QItemSelectionModel;

// Keeps a list view's selection and the selected repeater id in step both ways: a row chosen
// in the list becomes the selected id, and a selected id (from the map or anywhere else)
// selects its row, or no row when the repeater is not in the list. Rows leaving the list with
// a recomputation never clear the selected id. Main thread only.
class NearbySelectionSync : public QObject
{
    Q_OBJECT
public:
    using IdSetter = std::function<void(const std::optional<QString> &)>;

    // setSelectedID: writes the selected id wherever it lives; call selectedIDChanged() after
    // every change of it, including the ones made through setSelectedID.
    NearbySelectionSync(NearbyListModel &model, IdSetter setSelectedID, QObject *parent = nullptr);

    QItemSelectionModel *selectionModel() const { return m_selection; }

    void selectedIDChanged(const std::optional<QString> &id);

private:
    void selectRowOf(const std::optional<QString> &id);
    void userSelectionChanged();

    NearbyListModel &m_model;
    IdSetter m_setSelectedID;
    QItemSelectionModel *m_selection = nullptr;
    std::optional<QString> m_selectedID;
    bool m_applying = false;
};
