#pragma once

#include "store/RefreshFailure.h"

#include <QDateTime>
#include <QFrame>
#include <QLocale>

#include <optional>

class QLabel;
class QPushButton;
class QToolButton;

// The notice shown above the list when a refresh brought nothing: why, and what is shown
// instead, with "Try Again" and a close button. Not a dialog: the window stays usable.
class RefreshNoticeBar : public QFrame
{
    Q_OBJECT
public:
    explicit RefreshNoticeBar(QWidget *parent = nullptr);

    // Shows the notice for `failure`; `dataDate` is when the data shown was obtained, or
    // nothing when there is no data.
    void showFailure(const RefreshFailure &failure, const std::optional<QDateTime> &dataDate);
    QString text() const;
    QWidget *firstControl() const;
    QWidget *lastControl() const;

    // "no network connection", "HTTP status 503", …
    static QString reason(const RefreshFailure &failure);
    static QString noticeText(const RefreshFailure &failure, const std::optional<QDateTime> &dataDate,
                              const QLocale &locale = QLocale());

signals:
    void tryAgainClicked();

private:
    QLabel *m_label = nullptr;
    QPushButton *m_tryAgain = nullptr;
    QToolButton *m_close = nullptr;
};
