/*
 * Renders a pin's title and subtitle as one centred block of up to two lines with a halo. A first
 * pass shortens and measures the lines, which fixes the image size and the baselines; a second
 * collects the glyphs in a path that is stroked and then filled. Sizes are in logical units, and
 * only the image's pixel dimensions are scaled by the device pixel ratio.
 */
#include "map/view/PinLabel.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace {

// Limits the text alone; the halo margin comes on top, so an image can be about 156 wide.
constexpr double kMaximumWidth = 150;
// Serves as pen width and as margin. The stroke reaches 1.5 beyond the glyphs, half of the margin.
constexpr double kHalo = 3;

QFont titleFont()
{
    QFont font;
    font.setPixelSize(11);
    font.setWeight(QFont::DemiBold);
    return font;
}

QFont subtitleFont()
{
    QFont font;
    font.setPixelSize(10);
    return font;
}

} // namespace

QImage pinLabelImage(const QString &title, const QString &subtitle, bool onDarkMap, qreal devicePixelRatio)
{
    const QFont fonts[2] = {titleFont(), subtitleFont()};
    QString lines[2];
    double width = 0;
    double height = 0;
    double baselines[2] = {0, 0};
    const QString texts[2] = {title, subtitle};
    for (int i = 0; i < 2; ++i) {
        if (texts[i].isEmpty())
            continue;
        const QFontMetricsF metrics(fonts[i]);
        lines[i] = metrics.elidedText(texts[i], Qt::ElideRight, kMaximumWidth);
        width = std::max(width, metrics.horizontalAdvance(lines[i]));
        // Height still holds only the lines above, so a subtitle without a title starts at the
        // top.
        baselines[i] = height + metrics.ascent();
        height += metrics.height();
    }
    // Nothing to draw gives a null image, which PinLayer::layOut takes as no label.
    if (width <= 0)
        return {};

    const QSizeF logical(width + 2 * kHalo, height + 2 * kHalo);
    QImage image(std::ceil(logical.width() * devicePixelRatio), std::ceil(logical.height() * devicePixelRatio),
                 QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(devicePixelRatio);
    image.fill(Qt::transparent);

    QPainterPath text;
    for (int i = 0; i < 2; ++i) {
        if (lines[i].isEmpty())
            continue;
        const double lineWidth = QFontMetricsF(fonts[i]).horizontalAdvance(lines[i]);
        text.addText(QPointF(kHalo + (width - lineWidth) / 2, kHalo + baselines[i]), fonts[i], lines[i]);
    }
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor fill = onDarkMap ? QColor(Qt::white) : QColor(0x1C, 0x1C, 0x1E);
    const QColor halo = onDarkMap ? QColor(0, 0, 0, 190) : QColor(255, 255, 255, 235);
    // The halo goes first because its stroke also runs inwards over the letters, which the fill
    // then covers.
    painter.strokePath(text, QPen(halo, kHalo, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.fillPath(text, fill);
    return image;
}
