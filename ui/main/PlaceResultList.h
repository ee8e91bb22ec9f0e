#pragma once

#include <QListWidget>

// The list of place results: a click or Return, Enter or Space on the current row chooses it.
class PlaceResultList : public QListWidget
{
    Q_OBJECT

public:
    explicit PlaceResultList(QWidget *parent = nullptr);

    // Where each result keeps its name, address and id.
    static constexpr int kAddressRole = Qt::UserRole;
    static constexpr int kIdRole = Qt::UserRole + 1;

signals:
    void chosen(QListWidgetItem *item);

protected:
    void keyPressEvent(QKeyEvent *event) override;
};
