#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWebEngineView>

#include <optional>

// The observable state of one web popup. Owned by the popup; the coordinator updates it and
// the toolbar and error bar follow it. Every update sets the three fields together and
// emits changed() once.
class WebPopupState : public QObject
{
    Q_OBJECT
public:
    explicit WebPopupState(QObject *parent = nullptr);

    bool loading() const { return m_loading; }
    const std::optional<QString> &error() const { return m_error; }
    bool canGoBack() const { return m_canGoBack; }

    // Held weakly: the view belongs to the popup's bridge.
    QWebEngineView *webView() const { return m_webView; }
    void setWebView(QWebEngineView *view) { m_webView = view; }

    void apply(bool loading, const std::optional<QString> &error, bool canGoBack);
    // "Retry": the bar goes away before the reload starts.
    void clearError();

signals:
    void changed();

private:
    bool m_loading = true;
    std::optional<QString> m_error;
    bool m_canGoBack = false;
    QPointer<QWebEngineView> m_webView;
};
