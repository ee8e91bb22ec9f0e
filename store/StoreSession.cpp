/*
 * Builds a store on the session's own HTTP client and settings, and yields no session when the
 * client reports a trust error for the CA file.
 */
#include "store/StoreSession.h"

StoreSession::StoreSession(const AppConfig &config)
    : m_http(config.caFile)
{
    m_store = std::make_unique<MacRepeaterStore>(m_http, m_settings, config);
}

std::unique_ptr<StoreSession> StoreSession::create(const AppConfig &config, QString *error)
{
    std::unique_ptr<StoreSession> session(new StoreSession(config));
    if (!session->m_http.trustError().isEmpty()) {
        if (error)
            *error = session->m_http.trustError();
        return nullptr;
    }
    return session;
}
