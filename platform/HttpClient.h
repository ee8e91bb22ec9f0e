#pragma once

#include "platform/HttpRequest.h"
#include "platform/HttpResult.h"

#include <QCoroTask>

#include <functional>

// The injected HTTP fetch of the stores: a request in, the response or a failure out.
using HttpDownload = std::function<QCoro::Task<HttpResult>(HttpRequest)>;

// HTTP GET for the logic. Main thread only: call get() on the thread the client lives on;
// the returned task completes on that thread, always from the event loop (never inside get()
// itself nor inside CancelToken::cancel()), so a canceller's own state is never re-entered.
// The client must outlive every request it runs.
class HttpClient
{
public:
    virtual ~HttpClient();

    virtual QCoro::Task<HttpResult> get(HttpRequest request) = 0;

    // get() bound to this client, to hand to a store as its download operation.
    HttpDownload downloadFunction();
};
