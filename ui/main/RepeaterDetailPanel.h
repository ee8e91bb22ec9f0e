#pragma once

#include "core/GridLocator.h"
#include "core/MacRepeater.h"
#include "ui/main/UrlOpener.h"

#include <QWidget>

#include <optional>

class QLabel;
class QMenu;
class QPushButton;
class QToolButton;

// The details of the selected repeater, shown under the map: its name and state, frequencies,
// tones, notes and position, its web pages, the elevation profile and radio instructions
// requests, and the share menu. It holds the values it shows and asks for everything else
// through signals. Main thread only.
class RepeaterDetailPanel : public QWidget
{
    Q_OBJECT

public:
    explicit RepeaterDetailPanel(QWidget *parent = nullptr, UrlOpener openUrl = desktopUrlOpener());

    void setRepeater(const MacRepeater &repeater);
    const MacRepeater &repeater() const { return m_repeater; }
    // The user's last known position; none disables the elevation profile.
    void setLocation(const std::optional<GeoCoordinate> &location);
    const std::optional<GeoCoordinate> &location() const { return m_location; }

    static inline const QString kLocationHint =
        QStringLiteral("Use My Location to enable elevation profile from your position.");

signals:
    // "Close details": the selection should be cleared.
    void closeRequested();
    // From the user's position to the repeater's.
    void elevationProfileRequested(const QString &callsign, const GeoCoordinate &from, const GeoCoordinate &to);
    void instructionsRequested(const MacRepeater &repeater);

private:
    void refresh();
    void requestElevationProfile();
    void copyShareText();
    void mailShareText();
    QPushButton *makeButton(const QString &text, const QString &icon);

    UrlOpener m_openUrl;
    MacRepeater m_repeater;
    std::optional<GeoCoordinate> m_location;

    QLabel *m_callsign;
    QLabel *m_state;
    QToolButton *m_close;
    QLabel *m_summary;
    QLabel *m_tones;
    QLabel *m_notes;
    QLabel *m_position;
    QPushButton *m_pageLink;
    QPushButton *m_commentLink;
    QPushButton *m_elevation;
    QPushButton *m_instructions;
    QPushButton *m_share;
    QMenu *m_shareMenu;
    QLabel *m_hint;
};
