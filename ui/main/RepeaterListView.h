#pragma once

#include "core/MacRepeater.h"

#include <QListView>

class RepeaterRowDelegate;

// The repeater list: rows drawn by RepeaterRowDelegate. The arrow keys move the current row
// without selecting it; Return or Space selects the current row, a click selects the clicked
// one. A click on a row's instructions button, or Ctrl+I on the current row, asks for that
// repeater's instructions instead.
class RepeaterListView : public QListView
{
    Q_OBJECT
public:
    explicit RepeaterListView(QWidget *parent = nullptr);

    RepeaterRowDelegate *rowDelegate() const { return m_delegate; }
    // The instructions button of the row at `row`, in viewport coordinates.
    QRect instructionsButtonRect(int row) const;

signals:
    void instructionsRequested(const MacRepeater &repeater);

protected:
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex &index,
                                                         const QEvent *event = nullptr) const override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;

private:
    bool onInstructionsButton(const QPoint &position, QModelIndex *index) const;
    void requestInstructions(const QModelIndex &index);

    RepeaterRowDelegate *m_delegate = nullptr;
    QPersistentModelIndex m_pressedButton;
};
