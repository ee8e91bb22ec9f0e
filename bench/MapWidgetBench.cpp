#include "map/GroupRepeaters.h"
#include "map/MapProjection.h"
#include "map/MapSurfaceDelegate.h"
#include "map/Pin.h"
#include "map/TileOverlay.h"
#include "map/view/MapWidget.h"
#include "support/BenchMain.h"
#include "support/RepeaterGenerator.h"

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QThreadPool>

#include <benchmark/benchmark.h>

#include <cmath>

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 800;

// A street-map-like tile: a light ground with a few roads, the same for every address.
QByteArray tilePng()
{
    QImage image(256, 256, QImage::Format_RGB32);
    image.fill(QColor(0xF2, 0xEF, 0xE9));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(0xFF, 0xD8, 0x8A), 5));
    painter.drawLine(0, 40, 256, 200);
    painter.drawLine(90, 0, 140, 256);
    painter.setPen(QPen(Qt::white, 3));
    painter.drawLine(0, 130, 256, 110);
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

class MemoryTileOverlay : public TileOverlay
{
public:
    QString urlTemplate() const override { return QStringLiteral("memory:{z}/{x}/{y}"); }
    QCoro::Task<TileResult> loadTile(TilePath, std::shared_ptr<CancelToken>) override
    {
        co_return TileResult{m_png, {}};
    }

private:
    QByteArray m_png = tilePng();
};

// The looks the coordinator gives: groups blue with their count, single repeaters by kind.
class BenchDelegate : public MapSurfaceDelegate
{
public:
    void regionDidChange(bool) override {}
    std::optional<PinAppearance> appearanceFor(const Pin &pin) override
    {
        PinAppearance look;
        const MapRepeaterGroup &group = pin.group();
        if (group.memberCount() > 1) {
            look.glyphText = QString::number(group.memberCount());
        } else {
            const MacRepeater &member = group.member(0);
            look.canShowCallout = true;
            look.repeaterGlyph = true;
            look.tint = !member.operational ? PinAppearance::Tint::gray
                        : member.isGMRS     ? PinAppearance::Tint::orange
                                            : PinAppearance::Tint::blue;
        }
        return look;
    }
    void didSelect(const std::shared_ptr<const Pin> &) override {}
};

const MapRepeaterIndex &repeaters()
{
    static const MapRepeaterIndex index(RepeaterGenerator(11).amateurRepeaters(100'000));
    return index;
}

// Lets the thread pool decode every tile asked for and hands the results to the view.
void settle(MapWidget &map, QImage &image)
{
    for (int round = 0; round < 20; ++round) {
        map.render(&image);
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
    }
}

struct Scene {
    MapWidget map;
    BenchDelegate delegate;
    QImage image{kWidth, kHeight, QImage::Format_ARGB32_Premultiplied};
    qsizetype pins = 0;

    Scene(double latitude, double longitude, double zoom, qreal ratio = 1)
    {
        if (ratio != 1) {
            image = QImage(qRound(kWidth * ratio), qRound(kHeight * ratio), QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(ratio);
        }
        map.setBaseLayer(MapType::standard, std::make_shared<MemoryTileOverlay>());
        map.setDelegate(&delegate);
        map.resize(kWidth, kHeight);
        map.setCamera({MapProjection::mapPoint(latitude, longitude), zoom}, false);
        const auto groups =
            groupRepeaters(repeaters(), std::nullopt, map.visibleMapRect(), kWidth, [] { return false; });
        QList<PinPtr> list;
        for (const MapRepeaterGroup &group : *groups)
            list.append(std::make_shared<const Pin>(group));
        pins = list.size();
        map.addAnnotations(list);
        if (!list.isEmpty())
            map.selectAnnotation(list.first(), false);
    }

    // Positions along a pan of 320 points, the tiles of all of them cached.
    std::vector<MapCamera> panPath()
    {
        const MapCamera start = map.camera();
        const double step = 10 / (256 * std::exp2(start.zoomLevel) / MapProjection::kMapWorldWidth);
        std::vector<MapCamera> path;
        for (int i = 0; i < 32; ++i)
            path.push_back({{start.center.x + i * step, start.center.y + i * step / 3}, start.zoomLevel});
        for (const MapCamera &camera : path) {
            map.setCamera(camera, false);
            settle(map, image);
        }
        return path;
    }
};

// One frame per round, the camera following the path round and round.
void drawAlong(benchmark::State &state, Scene &scene, const std::vector<MapCamera> &path)
{
    size_t i = 0;
    for (auto _ : state) {
        scene.map.setCamera(path[i], false);
        scene.map.render(&scene.image);
        benchmark::DoNotOptimize(scene.image.constBits());
        i = (i + 1) % path.size();
    }
    state.counters["pins"] = static_cast<double>(scene.pins);
}

void pan(benchmark::State &state, double latitude, double longitude, double zoom, qreal ratio = 1)
{
    Scene scene(latitude, longitude, zoom, ratio);
    drawAlong(state, scene, scene.panPath());
}

// The continent at once: a few hundred group markers.
void continentPan(benchmark::State &state)
{
    pan(state, 40, -97, 4.3);
}

// A metropolitan area at a whole zoom level: tiles blit unscaled.
void cityPan(benchmark::State &state)
{
    pan(state, 47.6062, -122.3321, 10);
}

// The same between zoom levels: every tile is scaled.
void cityPanFractionalZoom(benchmark::State &state)
{
    pan(state, 47.6062, -122.3321, 9.5);
}

// The city on a high-density screen (2560 x 1600 pixels): tiles one level deeper.
void cityPanHighDensity(benchmark::State &state)
{
    pan(state, 47.6062, -122.3321, 9.5, 2);
}

// Zoomed in until most pins are single repeaters with titles.
void streetPan(benchmark::State &state)
{
    pan(state, 47.6062, -122.3321, 13);
}

// Wheel zooming over the city: the level changes every frame, so every tile is resampled
// as it is drawn (the tiles of both levels cached).
void cityWheelZoom(benchmark::State &state)
{
    Scene scene(47.6062, -122.3321, 9.5);
    std::vector<MapCamera> path;
    for (int i = 0; i < 20; ++i) {
        const MapCamera camera{scene.map.camera().center, 9.5 + i * 0.05};
        path.push_back(camera);
        scene.map.setCamera(camera, false);
        settle(scene.map, scene.image);
    }
    drawAlong(state, scene, path);
}

} // namespace

BENCHMARK(continentPan)->Unit(benchmark::kMillisecond);
BENCHMARK(cityPan)->Unit(benchmark::kMillisecond);
BENCHMARK(cityPanFractionalZoom)->Unit(benchmark::kMillisecond);
BENCHMARK(cityPanHighDensity)->Unit(benchmark::kMillisecond);
BENCHMARK(streetPan)->Unit(benchmark::kMillisecond);
BENCHMARK(cityWheelZoom)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    keepFreedMemoryForReuse(); // as the program does first
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return runBenchmarks(argc, argv);
}
