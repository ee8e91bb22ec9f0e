#pragma once

#include "sources/CustomRepeaterSource.h"

#include <QWidget>

#include <optional>

class QLabel;
class QProgressBar;

// One source in the custom sources list: its address, then "Downloading…" or its number of
// repeaters (with a note when every one of them is off the air), then its last failure in red.
class CustomSourceRow : public QWidget
{
    Q_OBJECT

public:
    CustomSourceRow(const CustomRepeaterSource &source, bool loading, const std::optional<QString> &error,
                    QWidget *parent = nullptr);

    QLabel *urlLabel() const { return m_url; }
    QLabel *statusLabel() const { return m_status; }
    QLabel *offAirLabel() const { return m_offAir; }
    QLabel *errorLabel() const { return m_error; }
    bool showsProgress() const;

    // "all N repeaters are marked off the air" when N > 0 and none of them is operational.
    static std::optional<QString> offAirNote(const MacRepeaterList &repeaters);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void elideUrl();

    QString m_fullUrl;
    QLabel *m_url = nullptr;
    QProgressBar *m_progress = nullptr;
    QLabel *m_status = nullptr;
    QLabel *m_offAir = nullptr;
    QLabel *m_error = nullptr;
};
