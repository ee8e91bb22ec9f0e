#pragma once

#include <QImage>
#include <QString>

// The title (and optional subtitle) under a marker, drawn once into an image with a halo that
// keeps it readable over any map. An empty image when both texts are empty. onDarkMap: light
// text with a dark halo (satellite imagery).
QImage pinLabelImage(const QString &title, const QString &subtitle, bool onDarkMap, qreal devicePixelRatio);
