/*
 * Builds a tinted strip that starts hidden, turns a refresh failure into one sentence and shows
 * it. showFailure() gets the sentence from noticeText(), which takes the cause from reason(). The
 * label is the only place where the sentence is kept, and text() reads it back from there. A click
 * on Try Again is only passed on as tryAgainClicked(); it does not hide the bar.
 */
#include "ui/main/RefreshNoticeBar.h"

#include "ui/main/DataDateText.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>

RefreshNoticeBar::RefreshNoticeBar(QWidget *parent)
    : QFrame(parent)
    , m_label(new QLabel(this))
    , m_tryAgain(new QPushButton(QStringLiteral("Try Again"), this))
    , m_close(new QToolButton(this))
{
    setObjectName(QStringLiteral("refreshNotice"));
    setAccessibleName(QStringLiteral("Refresh problem"));
    setFrameShape(QFrame::NoFrame);
    // A child widget does not fill its own background by default, so the tint set below would not
    // show without this.
    setAutoFillBackground(true);
    // Fill and text colour are set together, so the text stays dark on the pale fill even when the
    // desktop theme has light text.
    QPalette tinted = palette();
    tinted.setColor(QPalette::Window, QColor(0xFF, 0xF4, 0xD6));
    tinted.setColor(QPalette::WindowText, QColor(0x4A, 0x37, 0x00));
    setPalette(tinted);

    m_label->setWordWrap(true);
    m_label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_tryAgain->setAccessibleName(QStringLiteral("Try Again"));
    m_close->setText(QStringLiteral("✕"));
    m_close->setAutoRaise(true);
    m_close->setToolTip(QStringLiteral("Close"));
    m_close->setAccessibleName(QStringLiteral("Close notice"));

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 6, 4, 6);
    layout->setSpacing(6);
    auto *textColumn = new QVBoxLayout;
    textColumn->setSpacing(4);
    textColumn->addWidget(m_label);
    textColumn->addWidget(m_tryAgain, 0, Qt::AlignLeft);
    layout->addLayout(textColumn, 1);
    layout->addWidget(m_close, 0, Qt::AlignTop);

    connect(m_tryAgain, &QPushButton::clicked, this, &RefreshNoticeBar::tryAgainClicked);
    connect(m_close, &QToolButton::clicked, this, &QWidget::hide);
    // Hidden explicitly, so that showing the parent window does not bring up an empty notice.
    hide();
}

QString RefreshNoticeBar::reason(const RefreshFailure &failure)
{
    switch (failure.kind) {
    case RefreshFailure::Kind::noConnection:
        return QStringLiteral("no network connection");
    case RefreshFailure::Kind::untrustedCertificate:
        return QStringLiteral("the server's certificate is not trusted");
    case RefreshFailure::Kind::unreadableData:
        return QStringLiteral("the service sent data that could not be read");
    case RefreshFailure::Kind::httpStatus:
        return QStringLiteral("HTTP status ") + QString::number(failure.httpStatus);
    }
    // Reached when the kind matches none of the cases above; the sentence then has an empty
    // reason.
    return {};
}

QString RefreshNoticeBar::noticeText(const RefreshFailure &failure, const std::optional<QDateTime> &dataDate,
                                     const QLocale &locale)
{
    // Without a date there is nothing older to fall back on: status 503 gives "Could not download
    // repeaters: HTTP status 503."
    if (!dataDate)
        return QStringLiteral("Could not download repeaters: ") + reason(failure) + QLatin1Char('.');
    return QStringLiteral("Could not refresh repeaters: ") + reason(failure) + QStringLiteral(". Showing data from ") +
           dataDateText(*dataDate, locale) + QLatin1Char('.');
}

void RefreshNoticeBar::showFailure(const RefreshFailure &failure, const std::optional<QDateTime> &dataDate)
{
    m_label->setText(noticeText(failure, dataDate));
    // Copied from the label at each failure, so that a screen reader gets the current sentence and
    // not an earlier one.
    setAccessibleDescription(m_label->text());
    show();
}

QString RefreshNoticeBar::text() const
{
    return m_label->text();
}

QWidget *RefreshNoticeBar::firstControl() const
{
    return m_tryAgain;
}

QWidget *RefreshNoticeBar::lastControl() const
{
    return m_close;
}
