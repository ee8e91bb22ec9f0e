#pragma once

#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <optional>

class AddCustomSource;
class CustomRepeaterSources;
class CustomSourceRow;
class QLabel;
class QListWidget;
class QMessageBox;
class QToolButton;

// The custom CSV sources pane of the settings window: the list of sources with their state,
// add and remove buttons, the add sheet and the alert for a source list that could not be
// saved. Holds only view state; the sources live in CustomRepeaterSources.
class CustomSourcesSettings : public QWidget
{
    Q_OBJECT

public:
    // `exampleUrl`: the placeholder of the add sheet's field.
    CustomSourcesSettings(CustomRepeaterSources &sources, QString exampleUrl, QWidget *parent = nullptr);

    std::optional<QUuid> selected() const;
    void setSelected(const std::optional<QUuid> &id);

    // Opens the add sheet (the + button does the same); null while it is closed.
    void showAddSheet();
    AddCustomSource *addSheet() const;
    // The alert shown while the sources hold a persistence error; null otherwise.
    QMessageBox *persistenceAlert() const;

    QListWidget *list() const { return m_list; }
    QLabel *emptyLabel() const { return m_empty; }
    QToolButton *addButton() const { return m_addButton; }
    QToolButton *removeButton() const { return m_removeButton; }
    // The row of the source with the id; null when the list has none.
    CustomSourceRow *row(const QUuid &id) const;

private:
    void rebuildRows();
    void removeSelected();
    void updateRemoveEnabled();
    void showPersistenceError();

    CustomRepeaterSources &m_sources;
    QString m_exampleUrl;
    QLabel *m_empty = nullptr;
    QListWidget *m_list = nullptr;
    QToolButton *m_addButton = nullptr;
    QToolButton *m_removeButton = nullptr;
    QPointer<AddCustomSource> m_sheet;
    QPointer<QMessageBox> m_alert;
};
