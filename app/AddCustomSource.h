#pragma once

#include <QCoroTask>
#include <QDialog>
#include <QUuid>

class CustomRepeaterSources;
class QLabel;
class QLineEdit;
class QPushButton;

// The sheet in which the user enters the address of a repeater CSV file. Submitting (the
// "Add" button or Return in the field, even while the field is blank) adds the source; on
// success `added` tells the new id and the sheet closes, on failure the message shows under
// the field and the text stays. The addition's save runs in the background; the sheet
// answers when it is done.
class AddCustomSource : public QDialog
{
    Q_OBJECT

public:
    // `exampleUrl`: the field's placeholder, an address of a CSV file on the service host.
    AddCustomSource(CustomRepeaterSources &sources, const QString &exampleUrl, QWidget *parent = nullptr);

    QLineEdit *urlField() const { return m_url; }
    QLabel *errorLabel() const { return m_error; }
    QPushButton *addButton() const { return m_add; }
    QPushButton *cancelButton() const { return m_cancel; }

    void submit();

signals:
    void added(const QUuid &id);

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    QCoro::Task<> addInBackground(QString text);
    void updateAddEnabled();

    CustomRepeaterSources &m_sources;
    QLineEdit *m_url = nullptr;
    QLabel *m_error = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_add = nullptr;
    bool m_submitting = false;
};
