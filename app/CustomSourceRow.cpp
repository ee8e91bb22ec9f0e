/*
 * Builds a list row from a snapshot of one source, its loading state and its last error. Status,
 * note and error are fixed in the constructor, so a changed source needs a new row. Only the shown
 * address changes later: each resize shortens it again from the stored full text.
 */
#include "app/CustomSourceRow.h"
#include "app/TextStyles.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

#include <algorithm>

CustomSourceRow::CustomSourceRow(const CustomRepeaterSource &source, bool loading, const std::optional<QString> &error,
                                 QWidget *parent)
    : QWidget(parent)
    , m_fullUrl(source.url.toString(QUrl::FullyEncoded))
{
    auto *column = new QVBoxLayout(this);
    column->setSpacing(5);
    column->setContentsMargins(6, 4, 6, 4);

    m_url = new QLabel(this);
    m_url->setToolTip(m_fullUrl);
    // Plain text shows markup characters in the address as they are; the error label does the same
    // for its message.
    m_url->setTextFormat(Qt::PlainText);
    // Elided to the row's width; never asks for more than the row has.
    m_url->setMinimumWidth(1);
    m_url->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    column->addWidget(m_url);

    auto *statusLine = new QHBoxLayout;
    statusLine->setSpacing(6);
    m_status = new QLabel(this);
    TextStyles::caption(m_status);
    TextStyles::secondary(m_status);
    if (loading) {
        // Exists only in a loading row; showsProgress relies on the pointer staying null
        // otherwise.
        m_progress = new QProgressBar(this);
        m_progress->setRange(0, 0); // busy indicator
        m_progress->setTextVisible(false);
        m_progress->setFixedSize(16, 8);
        statusLine->addWidget(m_progress);
        m_status->setText(QStringLiteral("Downloading…"));
    } else {
        m_status->setText(QStringLiteral("%1 repeaters").arg(source.repeaters.size()));
    }
    statusLine->addWidget(m_status);
    m_offAir = new QLabel(this);
    TextStyles::caption(m_offAir);
    TextStyles::secondary(m_offAir);
    // No note during a download, when the status line shows no repeater count either.
    const std::optional<QString> offAir = loading ? std::nullopt : offAirNote(source.repeaters);
    m_offAir->setText(offAir.value_or(QString()));
    m_offAir->setVisible(offAir.has_value());
    statusLine->addWidget(m_offAir);
    statusLine->addStretch(1);
    column->addLayout(statusLine);

    m_error = new QLabel(this);
    m_error->setWordWrap(true);
    m_error->setTextFormat(Qt::PlainText);
    TextStyles::caption(m_error);
    TextStyles::error(m_error);
    m_error->setText(error.value_or(QString()));
    m_error->setVisible(error.has_value());
    column->addWidget(m_error);

    elideUrl();
}

bool CustomSourceRow::showsProgress() const
{
    return m_progress != nullptr;
}

std::optional<QString> CustomSourceRow::offAirNote(const MacRepeaterList &repeaters)
{
    // The empty check comes first because any_of is false for an empty list, which would give "all
    // 0 repeaters". With three repeaters, one operational one is enough for no note; with none
    // operational the text counts all 3.
    if (repeaters.isEmpty() ||
        std::any_of(repeaters.cbegin(), repeaters.cend(), [](const MacRepeater &r) { return r.operational; }))
        return std::nullopt;
    return QStringLiteral("all %1 repeaters are marked off the air").arg(repeaters.size());
}

void CustomSourceRow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    elideUrl();
}

void CustomSourceRow::elideUrl()
{
    // The text is cut for at least 40 px, even if the label is narrower. Cutting the middle keeps
    // the host and the end of the path in view.
    const int width = std::max(m_url->width(), 40);
    m_url->setText(m_url->fontMetrics().elidedText(m_fullUrl, Qt::ElideMiddle, width));
}
