/*
 * Converts map styles to and from text, with mapStyleName as the one source that both the label
 * and the lookup build on.
 */
#include "core/MapStyle.h"

QString mapStyleName(MapStyle style)
{
    switch (style) {
    case MapStyle::standard:
        return QStringLiteral("standard");
    case MapStyle::satellite:
        return QStringLiteral("satellite");
    case MapStyle::topographic:
        return QStringLiteral("topographic");
    }
    return QStringLiteral("standard");
}

QString mapStyleLabel(MapStyle style)
{
    QString label = mapStyleName(style);
    // Indexing the first letter needs a non-empty name, which each return of mapStyleName gives.
    label[0] = label[0].toUpper();
    return label;
}

std::optional<MapStyle> mapStyleFromName(QStringView name)
{
    for (const MapStyle style : allMapStyles) {
        if (name == mapStyleName(style))
            return style;
    }
    return std::nullopt;
}
