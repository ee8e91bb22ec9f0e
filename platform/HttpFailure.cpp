/*
 * Turns a failure kind into the sentence shown to the user. fromKind() pairs the kind with the
 * text from describe(), so callers that build failures through it get matching wording.
 */
#include "platform/HttpFailure.h"

HttpFailure HttpFailure::fromKind(Kind kind)
{
    return HttpFailure{kind, describe(kind)};
}

QString HttpFailure::describe(Kind kind)
{
    // There is no default label, so compilers that check enum switches can warn when a new kind
    // has no sentence.
    switch (kind) {
    case Kind::invalidUrl:
        return QStringLiteral("The address is not a valid web address.");
    case Kind::hostNotFound:
        return QStringLiteral("A server with the specified host name could not be found.");
    case Kind::cannotConnect:
        return QStringLiteral("Could not connect to the server.");
    case Kind::connectionLost:
        return QStringLiteral("The network connection was lost.");
    case Kind::timedOut:
        return QStringLiteral("The request timed out.");
    case Kind::secureConnection:
        return QStringLiteral("A secure connection to the server could not be made.");
    case Kind::badRedirect:
        return QStringLiteral("The server redirected the request too often or to a less secure address.");
    case Kind::tooLarge:
        return QStringLiteral("The server's response is too large.");
    case Kind::cancelled:
        return QStringLiteral("The download was cancelled.");
    case Kind::badServerResponse:
        return QStringLiteral("The server returned an unusable response.");
    // Leaves the switch for the general sentence below, which also answers a value outside the
    // enum, so describe() returns text for any input.
    case Kind::other:
        break;
    }
    return QStringLiteral("The network request failed.");
}
