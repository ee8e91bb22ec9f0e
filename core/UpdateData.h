#pragma once

#include "core/ParseResult.h"

#include <QByteArrayView>
#include <QString>

#include <optional>

// The service's answer to "which version is current?".
struct UpdateData {
    std::optional<QString> version; // the current version as the service announces it
    std::optional<QString> message; // text for the user
    std::optional<QString> link;    // where to get that version

    // One JSON object. A key that is missing or null gives nothing and other keys are ignored;
    // any of the three keys holding something other than a string rejects the whole reply.
    static ParseResult<UpdateData> fromJson(QByteArrayView json);

    friend bool operator==(const UpdateData &, const UpdateData &) = default;
};
