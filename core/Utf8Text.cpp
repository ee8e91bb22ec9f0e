#include "core/Utf8Text.h"

#include <QStringDecoder>

namespace Utf8Text {

std::optional<QString> decode(QByteArrayView bytes)
{
    // Stateless: a sequence cut off at the end is an error, not left for a next chunk.
    // Without ConvertInitialBom the decoder drops a leading byte-order mark.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

} // namespace Utf8Text
