/*
 * Asks for one address and hands the text to CustomRepeaterSources::addSource. The button and the
 * Return key both lead to submit, which starts addInBackground unless an addition is still
 * running. That coroutine waits for the result, then either shows the failure message and leaves
 * the dialog open, or emits the new id and accepts the dialog.
 */
#include "app/AddCustomSource.h"
#include "app/TextStyles.h"
#include "sources/CustomRepeaterSources.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

AddCustomSource::AddCustomSource(CustomRepeaterSources &sources, const QString &exampleUrl, QWidget *parent)
    : QDialog(parent)
    , m_sources(sources)
{
    setWindowTitle(QStringLiteral("Add Repeater CSV Source"));
    setFixedWidth(460);

    auto *column = new QVBoxLayout(this);
    column->setSpacing(14);
    column->setContentsMargins(24, 24, 24, 24);
    // The window follows its layout's size hint, so it grows by itself when the hidden error label
    // appears.
    column->setSizeConstraint(QLayout::SetFixedSize);

    auto *title = new QLabel(QStringLiteral("Add Repeater CSV Source"), this);
    TextStyles::headline(title);
    column->addWidget(title);

    m_url = new QLineEdit(this);
    m_url->setPlaceholderText(exampleUrl);
    m_url->setAccessibleName(QStringLiteral("Repeater CSV URL"));
    // The 460 px width less the two side margins of 24 px leaves 412 px.
    m_url->setFixedWidth(460 - 48);
    column->addWidget(m_url);

    m_error = new QLabel(this);
    m_error->setWordWrap(true);
    m_error->setFixedWidth(460 - 48);
    TextStyles::callout(m_error);
    TextStyles::error(m_error);
    m_error->hide();
    column->addWidget(m_error);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancel->setAutoDefault(false);
    m_add = new QPushButton(QStringLiteral("Add"), this);
    m_add->setDefault(true);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_add);
    column->addLayout(buttons);

    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_add, &QPushButton::clicked, this, &AddCustomSource::submit);
    connect(m_url, &QLineEdit::textChanged, this, &AddCustomSource::updateAddEnabled);
    updateAddEnabled();
    m_url->setFocus();
}

void AddCustomSource::submit()
{
    // One addition at a time: its save runs in the background.
    if (!m_submitting)
        addInBackground(m_url->text());
}

QCoro::Task<> AddCustomSource::addInBackground(QString text)
{
    // The dialog can be deleted during the wait below, so no member may be touched after it until
    // this guard has been checked.
    const QPointer<AddCustomSource> self(this);
    m_submitting = true;
    QCoro::Task<std::variant<QUuid, QString>> adding = m_sources.addSource(std::move(text));
    const std::variant<QUuid, QString> result = co_await adding;
    if (!self)
        co_return;
    m_submitting = false;
    // A string in the variant is the failure message; an id means success.
    if (const QString *failure = std::get_if<QString>(&result)) {
        m_error->setText(*failure);
        m_error->show();
        co_return;
    }
    emit added(std::get<QUuid>(result));
    accept();
}

void AddCustomSource::keyPressEvent(QKeyEvent *event)
{
    // Return submits even while "Add" is disabled, so that a blank field gets its message.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        // The keypad flag is masked out above, so Enter on the keypad counts as unmodified, while
        // Ctrl+Return goes on to QDialog.
        event->accept();
        submit();
        return;
    }
    QDialog::keyPressEvent(event);
}

void AddCustomSource::updateAddEnabled()
{
    // Text of spaces alone counts as blank and leaves the button disabled.
    m_add->setEnabled(!m_url->text().trimmed().isEmpty());
}
