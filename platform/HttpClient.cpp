/*
 * Wraps get() in a function holding a bare pointer, so the client must outlive its use.
 */
#include "platform/HttpClient.h"

HttpClient::~HttpClient() = default;

HttpDownload HttpClient::downloadFunction()
{
    return [this](HttpRequest request) { return get(std::move(request)); };
}
