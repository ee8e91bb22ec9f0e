/*
 * Keeps the current row and the selected row apart, and adds a second click target inside each
 * row. Arrow keys go on to QListView, which asks selectionCommand() what to do with the selection,
 * while keyPressEvent() first takes the keys that select or open instructions. The row's button is
 * not a widget: the delegate supplies its rectangle, and m_pressedButton pairs a press with its
 * release. Mouse and keyboard requests both end in requestInstructions().
 */
#include "ui/main/RepeaterListView.h"

#include "store/NearbyListModel.h"
#include "ui/main/RepeaterRowDelegate.h"

#include <QKeyEvent>
#include <QMouseEvent>

RepeaterListView::RepeaterListView(QWidget *parent)
    : QListView(parent)
    , m_delegate(new RepeaterRowDelegate(this))
{
    // The view does not take ownership of a delegate; the parent given at its construction does.
    setItemDelegate(m_delegate);
    // The view then takes one row's size for all of them, which holds only while the delegate
    // gives every row the same height.
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setMouseTracking(true);
    setAccessibleName(QStringLiteral("Repeaters"));
    setAccessibleDescription(
        QStringLiteral("Return or Space selects a repeater; Ctrl+I opens its radio programming instructions."));
}

QRect RepeaterListView::instructionsButtonRect(int row) const
{
    return m_delegate->instructionsButtonRect(visualRect(model()->index(row, 0)));
}

QItemSelectionModel::SelectionFlags RepeaterListView::selectionCommand(const QModelIndex &index,
                                                                       const QEvent *event) const
{
    // Moving through the list with the keyboard only moves the current row.
    if (event && event->type() == QEvent::KeyPress) {
        // Only key presses are filtered. Mouse events, and calls without an event, get QListView's
        // usual selection command.
        const int key = static_cast<const QKeyEvent *>(event)->key();
        if (key != Qt::Key_Space && key != Qt::Key_Select)
            return QItemSelectionModel::NoUpdate;
    }
    return QListView::selectionCommand(index, event);
}

void RepeaterListView::keyPressEvent(QKeyEvent *event)
{
    const QModelIndex current = currentIndex();
    if (current.isValid() && event->modifiers() == Qt::NoModifier &&
        (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space)) {
        // Replaces the selection rather than toggling it, so pressing the key again leaves the row
        // selected.
        selectionModel()->select(current, QItemSelectionModel::ClearAndSelect);
        event->accept();
        return;
    }
    if (current.isValid() && event->key() == Qt::Key_I && event->modifiers() == Qt::ControlModifier) {
        requestInstructions(current);
        event->accept();
        return;
    }
    QListView::keyPressEvent(event);
}

// A row that is already current is kept, so coming back to the list returns to the same place; an
// empty list gets no current row.
void RepeaterListView::focusInEvent(QFocusEvent *event)
{
    QListView::focusInEvent(event);
    // Entering the list puts the first row current, without selecting it.
    if (!currentIndex().isValid() && model() && model()->rowCount() > 0)
        selectionModel()->setCurrentIndex(model()->index(0, 0), QItemSelectionModel::NoUpdate);
}

// Takes viewport coordinates, and writes `index` only when it returns true.
bool RepeaterListView::onInstructionsButton(const QPoint &position, QModelIndex *index) const
{
    const QModelIndex at = indexAt(position);
    if (!at.isValid() || !m_delegate->instructionsButtonRect(visualRect(at)).contains(position))
        return false;
    *index = at;
    return true;
}

void RepeaterListView::mousePressEvent(QMouseEvent *event)
{
    QModelIndex index;
    if (event->button() == Qt::LeftButton && onInstructionsButton(event->position().toPoint(), &index)) {
        // The press does not reach QListView, so it does not select the row. The persistent index
        // follows the row if the model moves it before the release, and becomes invalid if the row
        // is removed.
        m_pressedButton = index;
        event->accept();
        return;
    }
    QListView::mousePressEvent(event);
}

void RepeaterListView::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_pressedButton.isValid()) {
        QModelIndex index;
        // The release must be on the same row's button; dragging away cancels, as with an ordinary
        // button.
        if (onInstructionsButton(event->position().toPoint(), &index) && index == m_pressedButton)
            requestInstructions(index);
        // Cleared on a cancelled click too, or the next release would be taken as belonging to
        // this button.
        m_pressedButton = QPersistentModelIndex();
        event->accept();
        return;
    }
    QListView::mouseReleaseEvent(event);
}

void RepeaterListView::requestInstructions(const QModelIndex &index)
{
    emit instructionsRequested(index.data(NearbyListModel::RepeaterRole).value<MacRepeater>());
}
