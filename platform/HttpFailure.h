#pragma once

#include <QString>

// Why a request produced no usable HTTP response. `description` is a full sentence meant for
// the user (it never contains the address, which may carry secrets in its query).
struct HttpFailure {
    enum class Kind {
        invalidUrl, // not an absolute http or https address
        hostNotFound,
        cannotConnect,
        connectionLost, // the server closed the connection before the answer was complete
        timedOut,
        secureConnection,  // TLS handshake or certificate verification failed
        badRedirect,       // redirect to a less secure scheme, or too many redirects
        tooLarge,          // the body passed HttpRequest::maxBodyBytes
        cancelled,         // HttpRequest::cancelToken was cancelled
        badServerResponse, // not produced by the client: callers use it for unusable answers
        other,
    };

    Kind kind = Kind::other;
    QString description;

    static HttpFailure fromKind(Kind kind);
    // The failure callers report for a status outside 200 to 299 or an answer they cannot use.
    static HttpFailure badServerResponse() { return fromKind(Kind::badServerResponse); }
    static QString describe(Kind kind);
};
