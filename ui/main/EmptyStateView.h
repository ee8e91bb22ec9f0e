#pragma once

#include <QWidget>

class QLabel;

// What the left pane shows when the nearby list is empty: the antenna symbol, "Loading
// repeaters…" or "No repeaters found", and hints on moving the map and on what the search
// field accepts.
class EmptyStateView : public QWidget
{
    Q_OBJECT
public:
    explicit EmptyStateView(QWidget *parent = nullptr);

    void setLoading(bool loading);
    QString title() const;

    static QString hintText();
    static QString searchHintText();

private:
    QLabel *m_title = nullptr;
};
