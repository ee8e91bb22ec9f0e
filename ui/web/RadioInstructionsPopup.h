#pragma once

#include "core/MacRepeater.h"
#include "ui/web/PopupCoordinator.h"

#include <QString>
#include <QWidget>

#include <optional>

class QFrame;
class QLabel;
class QPushButton;
class QStackedLayout;
class RadioInstructionStore;
class WebPopup;

// The radio programming instructions for one repeater: the instruction store's pages in a
// web popup confined to their folder, with the repeater's values injected as page globals.
// Follows the store: a progress page while downloading, a notice while nothing has been
// downloaded, an error bar with "Retry Download", and a new popup whenever the store
// publishes a new folder. The store must outlive the window.
class RadioInstructionsPopup : public QWidget
{
    Q_OBJECT
public:
    static constexpr QSize kDefaultSize{850, 720};
    static constexpr QStringView kDownloadingText{u"Downloading radio instructions from Dovrel\u2026"};
    static constexpr QLatin1StringView kNotDownloadedText{
        "The radio instructions have not been downloaded yet. Check the network connection and try again later."};

    RadioInstructionsPopup(const MacRepeater &repeater, RadioInstructionStore &instructions,
                           PopupCoordinator::DesktopOpener opener = {}, QWidget *parent = nullptr);

    const MacRepeater &repeater() const { return m_repeater; }
    // The popup of the folder shown now, if any.
    WebPopup *popup() const { return m_popup; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void update();

    MacRepeater m_repeater;
    RadioInstructionStore &m_instructions;
    PopupCoordinator::DesktopOpener m_opener;
    std::optional<QString> m_script;
    bool m_started = false;

    QFrame *m_errorBar = nullptr;
    QLabel *m_errorText = nullptr;
    QPushButton *m_retry = nullptr;
    QStackedLayout *m_main = nullptr;
    QWidget *m_downloading = nullptr;
    QWidget *m_notice = nullptr;
    WebPopup *m_popup = nullptr;
    QString m_popupFolder;
};
