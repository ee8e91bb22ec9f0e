#pragma once

#include "map/TileOverlay.h"
#include "platform/HttpResult.h"

#include <QByteArray>

// True for a Content-Type naming an image type ("image/png", "Image/JPEG; q=1"), ignoring
// case and parameters.
bool isImageContentType(const QByteArray &contentType);

// A tile answer as the map can use it: a transfer failure gives that failure; a response gives
// its body only with status 200, an image type and a non-empty body, anything else the
// bad-server-response failure. Error texts never contain the address.
TileResult tileResultFrom(const HttpResult &result);
