#pragma once

#include "map/Coordinator.h"

#include <QMainWindow>

class MacRepeaterStore;
class QSplitter;
class RepeaterMap;

// The main window: the list pane on the left, the repeater map on the right. The store must
// outlive the window.
class MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    // topographicOverlay: makes the overlay of the topographic map style.
    explicit MainWindow(MacRepeaterStore &store, Coordinator::OverlayFactory topographicOverlay = {},
                        QWidget *parent = nullptr);

    RepeaterMap *repeaterMap() const { return m_map; }

private:
    QSplitter *m_splitter = nullptr;
    RepeaterMap *m_map = nullptr;
};
