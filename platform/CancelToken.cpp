/*
 * Lets racing cancel() calls emit one signal: exchange() returns the old flag, so later callers
 * leave early.
 */
#include "platform/CancelToken.h"

std::shared_ptr<CancelToken> CancelToken::create()
{
    return std::make_shared<CancelToken>();
}

void CancelToken::cancel()
{
    if (m_cancelled.exchange(true, std::memory_order_acq_rel))
        return;
    emit cancelled();
}
