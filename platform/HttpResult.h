#pragma once

#include "platform/HttpFailure.h"
#include "platform/HttpResponse.h"

#include <utility>
#include <variant>

// Outcome of HttpClient::get: an HTTP response (any status code) or a transport failure.
class HttpResult
{
public:
    HttpResult(HttpResponse response)
        : m_value(std::move(response))
    {}
    HttpResult(HttpFailure failure)
        : m_value(std::move(failure))
    {}

    bool hasResponse() const { return std::holds_alternative<HttpResponse>(m_value); }
    bool isFailure() const { return !hasResponse(); }
    // A response with status 200 to 299.
    bool isSuccess() const { return hasResponse() && response().isSuccess(); }

    // Only when hasResponse().
    const HttpResponse &response() const { return std::get<HttpResponse>(m_value); }
    HttpResponse &response() { return std::get<HttpResponse>(m_value); }
    // Only when isFailure().
    const HttpFailure &failure() const { return std::get<HttpFailure>(m_value); }

    // The transport failure, or HttpFailure::badServerResponse for a status outside 200 to
    // 299; only when !isSuccess().
    HttpFailure failureOrBadStatus() const { return isFailure() ? failure() : HttpFailure::badServerResponse(); }

private:
    std::variant<HttpResponse, HttpFailure> m_value;
};
