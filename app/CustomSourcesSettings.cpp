/*
 * Shows the custom sources as a list and passes the user's additions and removals on to
 * CustomRepeaterSources. Data flows one way: a button changes the sources, their signals call
 * rebuildRows, and that method makes all rows anew from the current entries, errors and loading
 * ids. Since rows do not survive a rebuild, the selection is carried over by source id. The add
 * sheet and the save alert are held in guarded pointers, at most one of each, which turn null when
 * the closed dialog deletes itself.
 */
#include "app/CustomSourcesSettings.h"
#include "app/AddCustomSource.h"
#include "app/CustomSourceRow.h"
#include "app/TextStyles.h"
#include "sources/CustomRepeaterSources.h"
#include "ui/icons/AppIcons.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Item data slot with the source's id, the only link from a list item back to its source.
// Selection, row lookup and removal all go through it.
constexpr int kIdRole = Qt::UserRole;

// The button shows only an icon, so the accessible name is what a screen reader has to announce.
QToolButton *symbolButton(AppIcon icon, const QString &tooltip, const QString &accessibleName, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setIcon(AppIcons::icon(icon));
    button->setToolTip(tooltip);
    button->setAccessibleName(accessibleName);
    button->setFixedWidth(25);
    return button;
}

} // namespace

CustomSourcesSettings::CustomSourcesSettings(CustomRepeaterSources &sources, QString exampleUrl, QWidget *parent)
    : QWidget(parent)
    , m_sources(sources)
    , m_exampleUrl(std::move(exampleUrl))
{
    auto *column = new QVBoxLayout(this);
    column->setSpacing(8);
    column->setContentsMargins(0, 0, 0, 0);

    auto *title = new QLabel(QStringLiteral("Custom Repeater Sources"), this);
    TextStyles::headline(title);
    column->addWidget(title);

    // The empty-state text lies over the list: both share one grid cell.
    auto *listCell = new QGridLayout;
    m_list = new QListWidget(this);
    // With single selection, selected() can take the first selected item as the whole answer.
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setFixedHeight(170);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    QColor frame = palette().color(QPalette::PlaceholderText);
    frame.setAlphaF(0.3);
    m_list->setStyleSheet(QStringLiteral("QListWidget { border: 1px solid rgba(%1, %2, %3, 30%); border-radius: 5px; }")
                              .arg(frame.red())
                              .arg(frame.green())
                              .arg(frame.blue()));
    listCell->addWidget(m_list, 0, 0);
    m_empty = new QLabel(QStringLiteral("No custom sources. Click + to add a CSV URL."), this);
    m_empty->setAlignment(Qt::AlignCenter);
    // Clicks and scrolling over the text reach the list beneath it.
    m_empty->setAttribute(Qt::WA_TransparentForMouseEvents);
    TextStyles::callout(m_empty);
    TextStyles::secondary(m_empty);
    listCell->addWidget(m_empty, 0, 0, Qt::AlignCenter);
    column->addLayout(listCell);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(4);
    m_addButton = symbolButton(AppIcon::add, QStringLiteral("Add CSV source"),
                               QStringLiteral("Add custom repeater source"), this);
    m_removeButton = symbolButton(AppIcon::remove, QStringLiteral("Remove selected source"),
                                  QStringLiteral("Remove custom repeater source"), this);
    buttons->addWidget(m_addButton, 0, Qt::AlignVCenter);
    buttons->addWidget(m_removeButton, 0, Qt::AlignVCenter);
    buttons->addStretch(1);
    column->addLayout(buttons);

    auto *note = new QLabel(
        QStringLiteral(
            "Uses the GMRS CSV format, with frequencies in MHz. Custom sources follow “Show GMRS repeaters”."),
        this);
    note->setWordWrap(true);
    TextStyles::caption(note);
    TextStyles::secondary(note);
    column->addWidget(note);

    connect(m_addButton, &QToolButton::clicked, this, &CustomSourcesSettings::showAddSheet);
    connect(m_removeButton, &QToolButton::clicked, this, &CustomSourcesSettings::removeSelected);
    connect(m_list, &QListWidget::itemSelectionChanged, this, &CustomSourcesSettings::updateRemoveEnabled);
    // Loading, entry, download and error changes all lead to the same full rebuild, so their order
    // does not matter.
    connect(&m_sources, &CustomRepeaterSources::loaded, this, &CustomSourcesSettings::rebuildRows);
    connect(&m_sources, &CustomRepeaterSources::entriesChanged, this, &CustomSourcesSettings::rebuildRows);
    connect(&m_sources, &CustomRepeaterSources::loadingChanged, this, &CustomSourcesSettings::rebuildRows);
    connect(&m_sources, &CustomRepeaterSources::errorsChanged, this, &CustomSourcesSettings::rebuildRows);
    connect(&m_sources, &CustomRepeaterSources::persistenceErrorChanged, this,
            &CustomSourcesSettings::showPersistenceError);

    // The sources may have been loaded, or hold a save error, before this pane was connected, so
    // the present state is read once here.
    rebuildRows();
    showPersistenceError();
}

// Returns a copy of the id, which stays usable after the list has been rebuilt.
std::optional<QUuid> CustomSourcesSettings::selected() const
{
    const QList<QListWidgetItem *> items = m_list->selectedItems();
    if (items.isEmpty())
        return std::nullopt;
    return items.first()->data(kIdRole).toUuid();
}

void CustomSourcesSettings::setSelected(const std::optional<QUuid> &id)
{
    // Clearing first means that an empty argument, or an id the list does not contain, leaves
    // nothing selected.
    m_list->clearSelection();
    if (!id)
        return;
    for (int i = 0; i < m_list->count(); ++i) {
        QListWidgetItem *item = m_list->item(i);
        if (item->data(kIdRole).toUuid() == *id) {
            item->setSelected(true);
            m_list->setCurrentItem(item);
            m_list->scrollToItem(item);
            return;
        }
    }
}

void CustomSourcesSettings::showAddSheet()
{
    // A second request brings the open sheet to the front and so keeps the text already typed in
    // it.
    if (m_sheet) {
        m_sheet->raise();
        return;
    }
    // A fresh sheet each time: empty field, no message.
    m_sheet = new AddCustomSource(m_sources, m_exampleUrl, this);
    m_sheet->setAttribute(Qt::WA_DeleteOnClose);
    m_sheet->setWindowModality(Qt::WindowModal);
    // Selects the new source if its row is in the list by then; otherwise the selection is just
    // cleared.
    connect(m_sheet, &AddCustomSource::added, this, [this](const QUuid &id) { setSelected(id); });
    m_sheet->open();
}

AddCustomSource *CustomSourcesSettings::addSheet() const
{
    return m_sheet;
}

QMessageBox *CustomSourcesSettings::persistenceAlert() const
{
    return m_alert;
}

// Searches the items by id. The next rebuild replaces the row widgets, so the returned pointer
// must not be kept across a change of the sources.
CustomSourceRow *CustomSourcesSettings::row(const QUuid &id) const
{
    for (int i = 0; i < m_list->count(); ++i) {
        QListWidgetItem *item = m_list->item(i);
        if (item->data(kIdRole).toUuid() == id)
            return qobject_cast<CustomSourceRow *>(m_list->itemWidget(item));
    }
    return nullptr;
}

void CustomSourcesSettings::rebuildRows()
{
    // Must be read before the list is cleared, because the selection is lost with the items.
    const std::optional<QUuid> keep = selected();
    // Clearing and selecting again would otherwise emit itemSelectionChanged for states in
    // between. With the list's signals blocked, the remove button has to be updated by hand at the
    // end.
    const QSignalBlocker blocker(m_list);
    m_list->clear();
    for (const CustomRepeaterSource &source : m_sources.entries()) {
        // A source without an entry in the error map gets no error text in its row.
        const auto error = m_sources.errors().constFind(source.id);
        auto *row =
            new CustomSourceRow(source, m_sources.loading().contains(source.id),
                                error == m_sources.errors().cend() ? std::nullopt : std::optional<QString>(*error));
        auto *item = new QListWidgetItem(m_list);
        item->setData(kIdRole, source.id);
        // The item does not take its height from the widget placed on it, so the row's size hint
        // is set explicitly.
        item->setSizeHint(row->sizeHint());
        // The list takes ownership of the row and deletes it together with its item.
        m_list->setItemWidget(item, row);
    }
    // No empty-state text while the list file is still being read.
    m_empty->setVisible(m_sources.isLoaded() && m_sources.entries().isEmpty());
    // If the source that was selected is gone, its id matches no row and nothing is selected.
    setSelected(keep);
    updateRemoveEnabled();
}

void CustomSourcesSettings::removeSelected()
{
    const std::optional<QUuid> id = selected();
    if (!id)
        return;
    // The removal can cause a rebuild before it returns. The id is a local copy, and the selection
    // is cleared afterwards in either case.
    m_sources.removeSource(*id);
    setSelected(std::nullopt);
    updateRemoveEnabled();
}

void CustomSourcesSettings::updateRemoveEnabled()
{
    m_removeButton->setEnabled(selected().has_value());
}

// Brings the alert in line with the stored error: no error closes an open alert, a new error
// replaces the text of an open one, and otherwise an alert is created.
void CustomSourcesSettings::showPersistenceError()
{
    const std::optional<QString> &error = m_sources.persistenceError();
    if (!error) {
        if (m_alert)
            m_alert->close();
        return;
    }
    if (m_alert) {
        m_alert->setText(*error);
        return;
    }
    m_alert =
        new QMessageBox(QMessageBox::Warning, QStringLiteral("Custom Repeater Sources"), *error, QMessageBox::Ok, this);
    m_alert->setAttribute(Qt::WA_DeleteOnClose);
    m_alert->setWindowModality(Qt::WindowModal);
    // However the alert goes away, the message is cleared.
    connect(m_alert, &QMessageBox::finished, this, [this] {
        // When the alert was closed because the error had already gone, there is nothing left to
        // clear; the check keeps the two methods from calling each other again.
        if (m_sources.persistenceError())
            m_sources.clearPersistenceError();
    });
    m_alert->open();
}
