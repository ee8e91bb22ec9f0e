/*
 * Drops updates that change nothing, so changed() fires only on a real difference; clearError()
 * passes through the same check, keeping the other two fields.
 */
#include "ui/web/WebPopupState.h"

WebPopupState::WebPopupState(QObject *parent)
    : QObject(parent)
{}

void WebPopupState::apply(bool loading, const std::optional<QString> &error, bool canGoBack)
{
    if (loading == m_loading && error == m_error && canGoBack == m_canGoBack)
        return;
    m_loading = loading;
    m_error = error;
    m_canGoBack = canGoBack;
    emit changed();
}

void WebPopupState::clearError()
{
    apply(m_loading, std::nullopt, m_canGoBack);
}
