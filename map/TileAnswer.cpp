/*
 * Judges whether an HTTP answer can serve as a tile and turns everything else into an empty body
 * with an error text.
 */
#include "map/TileAnswer.h"

bool isImageContentType(const QByteArray &contentType)
{
    const qsizetype end = contentType.indexOf(';');
    const QByteArray type = (end < 0 ? contentType : contentType.left(end)).trimmed();
    // The size test keeps first(6) in range and refuses a bare "image/" without a subtype.
    return type.size() > 6 && type.first(6).compare("image/", Qt::CaseInsensitive) == 0;
}

TileResult tileResultFrom(const HttpResult &result)
{
    if (result.isFailure())
        return TileResult{{}, result.failure().description};
    const HttpResponse &response = result.response();
    if (response.statusCode != 200 || !isImageContentType(response.header("Content-Type")) || response.body.isEmpty())
        return TileResult{{}, HttpFailure::badServerResponse().description};
    return TileResult{response.body, {}};
}
