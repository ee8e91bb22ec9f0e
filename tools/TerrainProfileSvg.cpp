/*
 * Draws an SVG elevation profile between two coordinates over invented terrain. draw() samples
 * elevation() at even steps along the line, picks a vertical scale that fits the highest sample,
 * and then appends background, grid, ground, sight line and labels in that order, since later SVG
 * elements cover earlier ones. The terrain is a pure function of the coordinates, so the same
 * request gives the same picture.
 */
#include "tools/TerrainProfileSvg.h"

#include <QString>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace TerrainProfileSvg {

namespace {

// Counts intervals, not points: there are 241 samples, with both ends included.
constexpr int kSamples = 240;
constexpr double kWidth = 860;
constexpr double kHeight = 520;
// Margins around the plot, which leave 860 - 70 - 20 = 770 units of width and 520 - 50 - 60 = 410
// of height.
constexpr double kLeft = 70;
constexpr double kRight = 20;
constexpr double kTop = 50;
constexpr double kBottom = 60;

// Great-circle distance by the haversine formula, with 6371 km as the Earth's radius.
double distanceKm(double latitude1, double longitude1, double latitude2, double longitude2)
{
    constexpr double radians = std::numbers::pi / 180;
    const double dLat = (latitude2 - latitude1) * radians;
    const double dLon = (longitude2 - longitude1) * radians;
    const double a = std::sin(dLat / 2) * std::sin(dLat / 2) + std::cos(latitude1 * radians) *
                                                                   std::cos(latitude2 * radians) * std::sin(dLon / 2) *
                                                                   std::sin(dLon / 2);
    // Rounding can push a slightly above 1 for opposite points; the clamp keeps the square root
    // from becoming NaN.
    return 6371.0 * 2 * std::atan2(std::sqrt(a), std::sqrt(std::max(0.0, 1 - a)));
}

QString number(double value)
{
    return QString::number(value, 'f', 1);
}

} // namespace

double elevation(double latitude, double longitude)
{
    const double x = longitude * 40;
    const double y = latitude * 40;
    // The four waves add up to at most 385 either way, so heights stay between 35 and 805 m for
    // finite coordinates.
    const double hills = 180 * std::sin(x * 0.9 + std::cos(y * 0.7)) + 120 * std::cos(y * 1.3 - x * 0.4) +
                         60 * std::sin((x + y) * 2.7) + 25 * std::cos(x * 6.1 - y * 5.3);
    return std::max(0.0, 420 + hills);
}

QByteArray draw(double latitude1, double longitude1, double latitude2, double longitude2)
{
    const double length = distanceKm(latitude1, longitude1, latitude2, longitude2);
    double heights[kSamples + 1];
    for (int i = 0; i <= kSamples; ++i) {
        // Runs from exactly 0 to exactly 1, so the first and last samples lie on the given points.
        // Identical points are fine: they give a flat profile of 0 km.
        const double t = double(i) / kSamples;
        heights[i] = elevation(latitude1 + (latitude2 - latitude1) * t, longitude1 + (longitude2 - longitude1) * t);
    }
    // A multiple of 400 m, so the four grid steps are whole hundreds.
    const double highest = std::ceil((*std::max_element(heights, heights + kSamples + 1) + 50) / 400) * 400;
    const double plotWidth = kWidth - kLeft - kRight;
    const double plotHeight = kHeight - kTop - kBottom;
    const auto px = [&](int i) { return kLeft + plotWidth * i / kSamples; };
    // SVG's y axis points down, hence the 1 minus. With highest at 800, 0 m lands at 460, 400 m at
    // 255 and 800 m at 50.
    const auto py = [&](double metres) { return kTop + plotHeight * (1 - metres / highest); };

    // The percent signs of "100%" are not followed by a digit, so arg() leaves them alone.
    QString svg = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                 "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 %1 %2\" "
                                 "font-family=\"sans-serif\" font-size=\"13\">\n"
                                 "<rect width=\"100%\" height=\"100%\" fill=\"#f7f9fc\"/>\n")
                      .arg(kWidth)
                      .arg(kHeight);
    svg += QStringLiteral("<text x=\"%1\" y=\"28\" font-size=\"16\" font-weight=\"bold\" fill=\"#1d2b3a\">"
                          "Terrain profile, %2 km</text>\n")
               .arg(kLeft)
               .arg(QString::number(length, 'f', 2));
    // Horizontal grid with elevation labels.
    for (double metres = 0; metres <= highest; metres += highest / 4) {
        // Since highest is a multiple of 400, the steps add up without rounding and the top line
        // is drawn too: for 800 the lines are at 0, 200, 400, 600 and 800 m.
        svg += QStringLiteral("<line x1=\"%1\" y1=\"%2\" x2=\"%3\" y2=\"%2\" stroke=\"#d5dde8\"/>"
                              "<text x=\"%4\" y=\"%5\" text-anchor=\"end\" fill=\"#52606d\">%6 m</text>\n")
                   .arg(number(kLeft), number(py(metres)), number(kWidth - kRight), number(kLeft - 8),
                        number(py(metres) + 4), QString::number(qRound(metres)));
    }
    // The outline starts and ends on the zero line, so closing it fills the area under the terrain
    // rather than cutting across it.
    QString ground = QStringLiteral("M %1 %2").arg(number(px(0)), number(py(0)));
    for (int i = 0; i <= kSamples; ++i)
        ground += QStringLiteral(" L %1 %2").arg(number(px(i)), number(py(heights[i])));
    ground += QStringLiteral(" L %1 %2 Z").arg(number(px(kSamples)), number(py(0)));
    svg += QStringLiteral("<path d=\"%1\" fill=\"#9cc69b\" stroke=\"#3f7d3c\" stroke-width=\"1.5\"/>\n").arg(ground);
    // Line of sight between antennas 10 m above the ground at both ends.
    svg +=
        QStringLiteral("<line x1=\"%1\" y1=\"%2\" x2=\"%3\" y2=\"%4\" stroke=\"#d9480f\" stroke-width=\"2\" "
                       "stroke-dasharray=\"6 4\"/>\n")
            .arg(number(px(0)), number(py(heights[0] + 10)), number(px(kSamples)), number(py(heights[kSamples] + 10)));
    // Five decimals keep the coordinates to about a metre; the %2 used twice puts both labels on
    // one baseline.
    svg += QStringLiteral("<text x=\"%1\" y=\"%2\" fill=\"#1d2b3a\">You (%3, %4)</text>\n"
                          "<text x=\"%5\" y=\"%2\" text-anchor=\"end\" fill=\"#1d2b3a\">Repeater (%6, %7)</text>\n")
               .arg(number(kLeft), number(kHeight - 20), QString::number(latitude1, 'f', 5),
                    QString::number(longitude1, 'f', 5), number(kWidth - kRight), QString::number(latitude2, 'f', 5),
                    QString::number(longitude2, 'f', 5));
    svg += QStringLiteral("</svg>\n");
    return svg.toUtf8();
}

} // namespace TerrainProfileSvg
