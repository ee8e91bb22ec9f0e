/*
 * Feeds mouse clicks and the accept keys into one signal, chosen, so a listener handles both
 * alike, and sets the list up for rows of differing height.
 */
#include "ui/main/PlaceResultList.h"

#include "ui/main/PlaceResultDelegate.h"

#include <QKeyEvent>

PlaceResultList::PlaceResultList(QWidget *parent)
    : QListWidget(parent)
{
    setItemDelegate(new PlaceResultDelegate(this));
    setFrameShape(QFrame::NoFrame);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setUniformItemSizes(false);
    // A new width changes how addresses wrap, so rows are laid out again on resize.
    setResizeMode(QListView::Adjust);
    setWordWrap(true);
    setTextElideMode(Qt::ElideRight);
    connect(this, &QListWidget::itemClicked, this, &PlaceResultList::chosen);
}

void PlaceResultList::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        // With no current row the key goes on to the base class, as other keys do.
        if (QListWidgetItem *item = currentItem()) {
            emit chosen(item);
            event->accept();
            return;
        }
        break;
    default:
        break;
    }
    QListWidget::keyPressEvent(event);
}
