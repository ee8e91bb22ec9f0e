/*
 * Fits the preferred sizes into the available area: 1000 × 500 gives a minimum of 900 × 500 and an
 * initial 1000 × 500.
 */
#include "app/MainWindowSize.h"

MainWindowSize MainWindowSize::forAvailableArea(const QRect &available)
{
    const QSize room = available.size().expandedTo(QSize(1, 1));
    MainWindowSize size;
    size.minimum = kPreferredMinimum.boundedTo(room);
    size.initial = kPreferredInitial.boundedTo(room).expandedTo(size.minimum);
    return size;
}
