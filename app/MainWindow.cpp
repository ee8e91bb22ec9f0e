#include "app/MainWindow.h"

#include "map/view/RepeaterMap.h"
#include "store/MacRepeaterStore.h"
#include "store/RepeaterData.h"

#include <QLabel>
#include <QSplitter>
#include <QVBoxLayout>

MainWindow::MainWindow(MacRepeaterStore &store, Coordinator::OverlayFactory topographicOverlay, QWidget *parent)
    : QMainWindow(parent)
{
    setWindowTitle(QStringLiteral("Vantoro"));
    resize(1100, 720);

    m_splitter = new QSplitter(Qt::Horizontal, this);
    m_splitter->setChildrenCollapsible(false);
    auto *listPane = new QWidget(m_splitter);
    listPane->setObjectName(QStringLiteral("listPane"));
    listPane->setMinimumWidth(280);
    // Shown until the offline cache read at start has landed.
    auto *loading = new QLabel(QStringLiteral("Loading repeaters…"), listPane);
    loading->setObjectName(QStringLiteral("loadingLabel"));
    loading->setAlignment(Qt::AlignCenter);
    loading->setVisible(store.data().loading());
    auto *listLayout = new QVBoxLayout(listPane);
    listLayout->addWidget(loading);
    const RepeaterData *data = &store.data();
    connect(data, &RepeaterData::loadingChanged, loading, [loading, data] { loading->setVisible(data->loading()); });
    m_map = new RepeaterMap(store, std::move(topographicOverlay), m_splitter);
    m_map->setMinimumWidth(320);
    m_splitter->addWidget(listPane);
    m_splitter->addWidget(m_map);
    m_splitter->setStretchFactor(0, 0);
    m_splitter->setStretchFactor(1, 1);
    m_splitter->setSizes({340, 760});
    setCentralWidget(m_splitter);
}
