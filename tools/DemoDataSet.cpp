/*
 * Generates fictional repeater data as JSON and CSV text and writes it below a folder. The
 * constructor passes one seeded number generator through the amateur directory and then the GMRS
 * regions, and keeps both results. The repository index, update record and place list are put
 * together on request without random draws. Because the generated parts share one sequence, a draw
 * that is added, removed or moved changes the data that follows it, in later regions as well.
 * Writing collects the finished contents first and then saves them one by one, stopping at the
 * first error.
 */
#include "tools/DemoDataSet.h"

#include "tools/DemoInstructionArchive.h"

#include "BuildConfig.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringList>

#include <array>
#include <cmath>
#include <iterator>
#include <random>

namespace {

// Coordinates are in degrees, with west negative. A weight of 6 makes a town six times as likely
// to be drawn as one with weight 1.
struct Metro {
    const char *name;
    const char *state;
    double latitude;
    double longitude;
    int weight;
};

// Towns the made-up repeaters gather around; the weight is their share of sites.
constexpr Metro kMetros[] = {
    {"Denver", "CO", 39.7392, -104.9903, 6},
    {"Boulder", "CO", 40.0150, -105.2705, 3},
    {"Colorado Springs", "CO", 38.8339, -104.8214, 3},
    {"Fort Collins", "CO", 40.5853, -105.0844, 2},
    {"Seattle", "WA", 47.6062, -122.3321, 5},
    {"Portland", "OR", 45.5152, -122.6784, 4},
    {"Eugene", "OR", 44.0521, -123.0868, 2},
    {"San Francisco", "CA", 37.7749, -122.4194, 4},
    {"San Jose", "CA", 37.3382, -121.8863, 3},
    {"Sacramento", "CA", 38.5816, -121.4944, 3},
    {"Fresno", "CA", 36.7378, -119.7871, 2},
    {"Los Angeles", "CA", 34.0522, -118.2437, 6},
    {"San Diego", "CA", 32.7157, -117.1611, 3},
    {"Las Vegas", "NV", 36.1699, -115.1398, 3},
    {"Reno", "NV", 39.5296, -119.8138, 2},
    {"Phoenix", "AZ", 33.4484, -112.0740, 4},
    {"Tucson", "AZ", 32.2226, -110.9747, 2},
    {"Albuquerque", "NM", 35.0844, -106.6504, 2},
    {"Salt Lake City", "UT", 40.7608, -111.8910, 3},
    {"Boise", "ID", 43.6150, -116.2023, 2},
    {"Spokane", "WA", 47.6588, -117.4260, 2},
    {"Billings", "MT", 45.7833, -108.5007, 1},
    {"Cheyenne", "WY", 41.1400, -104.8202, 1},
    {"Rapid City", "SD", 44.0805, -103.2310, 1},
    {"Fargo", "ND", 46.8772, -96.7898, 1},
    {"Minneapolis", "MN", 44.9778, -93.2650, 4},
    {"Omaha", "NE", 41.2565, -95.9345, 2},
    {"Kansas City", "MO", 39.0997, -94.5786, 3},
    {"Wichita", "KS", 37.6872, -97.3301, 2},
    {"Oklahoma City", "OK", 35.4676, -97.5164, 2},
    {"Tulsa", "OK", 36.1540, -95.9928, 2},
    {"Dallas", "TX", 32.7767, -96.7970, 5},
    {"Fort Worth", "TX", 32.7555, -97.3308, 3},
    {"Austin", "TX", 30.2672, -97.7431, 3},
    {"San Antonio", "TX", 29.4241, -98.4936, 3},
    {"Houston", "TX", 29.7604, -95.3698, 5},
    {"El Paso", "TX", 31.7619, -106.4850, 2},
    {"Amarillo", "TX", 35.2220, -101.8313, 1},
    {"Lubbock", "TX", 33.5779, -101.8552, 1},
    {"New Orleans", "LA", 29.9511, -90.0715, 2},
    {"Little Rock", "AR", 34.7465, -92.2896, 2},
    {"Memphis", "TN", 35.1495, -90.0490, 2},
    {"Nashville", "TN", 36.1627, -86.7816, 3},
    {"St. Louis", "MO", 38.6270, -90.1994, 3},
    {"Chicago", "IL", 41.8781, -87.6298, 6},
    {"Milwaukee", "WI", 43.0389, -87.9065, 3},
    {"Madison", "WI", 43.0731, -89.4012, 2},
    {"Des Moines", "IA", 41.5868, -93.6250, 2},
    {"Indianapolis", "IN", 39.7684, -86.1581, 3},
    {"Detroit", "MI", 42.3314, -83.0458, 4},
    {"Grand Rapids", "MI", 42.9634, -85.6681, 2},
    {"Columbus", "OH", 39.9612, -82.9988, 3},
    {"Cleveland", "OH", 41.4993, -81.6944, 3},
    {"Cincinnati", "OH", 39.1031, -84.5120, 3},
    {"Louisville", "KY", 38.2527, -85.7585, 2},
    {"Pittsburgh", "PA", 40.4406, -79.9959, 3},
    {"Philadelphia", "PA", 39.9526, -75.1652, 4},
    {"New York", "NY", 40.7128, -74.0060, 6},
    {"Hartford", "CT", 41.7658, -72.6734, 2},
    {"Boston", "MA", 42.3601, -71.0589, 4},
    {"Albany", "NY", 42.6526, -73.7562, 2},
    {"Buffalo", "NY", 42.8864, -78.8784, 2},
    {"Burlington", "VT", 44.4759, -73.2121, 1},
    {"Portland", "ME", 43.6591, -70.2568, 1},
    {"Baltimore", "MD", 39.2904, -76.6122, 3},
    {"Washington", "DC", 38.9072, -77.0369, 4},
    {"Richmond", "VA", 37.5407, -77.4360, 2},
    {"Raleigh", "NC", 35.7796, -78.6382, 3},
    {"Charlotte", "NC", 35.2271, -80.8431, 3},
    {"Charleston", "SC", 32.7765, -79.9311, 2},
    {"Atlanta", "GA", 33.7490, -84.3880, 5},
    {"Birmingham", "AL", 33.5186, -86.8104, 2},
    {"Knoxville", "TN", 35.9606, -83.9207, 2},
    {"Jackson", "MS", 32.2988, -90.1848, 1},
    {"Jacksonville", "FL", 30.3322, -81.6557, 2},
    {"Orlando", "FL", 28.5383, -81.3792, 3},
    {"Tampa", "FL", 27.9506, -82.4572, 3},
    {"Miami", "FL", 25.7617, -80.1918, 3},
};

// One repeater channel plan: outputs from `first` in `step` hertz, `count` of them, each with
// the band's usual offset.
struct Channels {
    qint64 first;
    qint64 step;
    int count;
    // Signed, in hertz: added to the output it gives the repeater's input, so a negative value
    // puts the input below the output.
    qint64 offset;
    int weight;
};

// The weights add up to 100, so each reads as a percentage of the amateur repeaters. The three 2 m
// rows do not overlap: the second ends at 146985000 and the third starts at 147000000.
constexpr Channels kAmateurChannels[] = {
    {29620000, 20000, 4, -100000, 2},       // 10 m
    {53010000, 20000, 50, -1000000, 4},     // 6 m
    {145110000, 20000, 20, -600000, 12},    // 2 m, low end
    {146610000, 15000, 26, -600000, 22},    // 2 m
    {147000000, 15000, 27, 600000, 12},     // 2 m, high end
    {223850000, 20000, 57, -1600000, 5},    // 1.25 m
    {442000000, 25000, 120, 5000000, 20},   // 70 cm, positive split
    {447000000, 25000, 120, -5000000, 17},  // 70 cm, negative split
    {927012500, 25000, 40, -25000000, 2},   // 33 cm
    {1282000000, 25000, 480, -12000000, 4}, // 23 cm
};

// Eight outputs from 462.550 to 462.725 MHz. Keep the offset a whole number of megahertz, since
// the CSV writer converts it by integer division.
constexpr Channels kGmrsChannels = {462550000, 25000, 8, 5000000, 1};

constexpr const char *kTones[] = {"67.0",  "71.9",  "77.0",  "82.5",  "88.5",  "94.8",  "100.0", "103.5",
                                  "107.2", "110.9", "114.8", "118.8", "123.0", "127.3", "131.8", "136.5",
                                  "141.3", "146.2", "151.4", "156.7", "162.2", "167.9", "173.8", "179.9",
                                  "186.2", "192.8", "203.5", "210.7", "218.1", "225.7", "233.6", "241.8"};
constexpr const char *kDcsCodes[] = {"D023", "D025", "D047", "D065", "D131", "D155", "D226", "D265", "D411", "D732"};

constexpr const char *kTownFirst[] = {"Cedar", "Pine",   "Elk",   "Bear",    "Eagle", "Silver", "Red",
                                      "Stone", "Willow", "Aspen", "Granite", "Maple", "Hawk",   "Sage"};
// The leading space belongs to the name: "Cedar" and " Ridge" are joined without a separator. The
// two lists give 14 times 12, or 168, combinations, so distant sites can share a name.
constexpr const char *kTownSecond[] = {" Ridge", " Creek", " Falls",    " Springs", " Hill",     " Valley",
                                       " Grove", " Point", " Junction", " Lake",    " Crossing", " Mesa"};

constexpr const char *kNotes[] = {
    "Fictional demo repeater.",
    "Fictional demo repeater. Net on Tuesdays at 8 pm.",
    "Fictional demo repeater on emergency power.",
    "Fictional demo repeater, wide coverage from a hilltop site.",
    "Fictional demo repeater, linked to the other repeaters of its site.",
    "",
};

// Length of one degree of latitude. A degree of longitude gets shorter away from the equator,
// which siteNear corrects for.
constexpr double kKilometresPerDegree = 111.32;
constexpr double kRadiansPerDegree = 3.14159265358979323846 / 180;
constexpr unsigned kSeed = 20260101;
// Share of repeaters off the air, in thousandths.
constexpr unsigned kOffAirPerMille = 55;

// Hand this on by reference. A copy would repeat the same numbers and leave the original's
// position unchanged, so separate parts of the data would come out alike.
class Dice
{
public:
    explicit Dice(unsigned seed)
        : m_engine(seed)
    {}
    // A number in [0, 1). The engine's output is fixed by the standard; std's distributions
    // are not, so the data stays the same on every library.
    double unit() { return m_engine() / 4294967296.0; }
    // Scales and rounds down, giving 0 to bound - 1: a unit of 0.37 with a bound of 10 gives 3. A
    // bound of 0 gives 0.
    unsigned below(unsigned bound) { return static_cast<unsigned>(unit() * bound); }
    // For 55 the values 0 to 54 count as a hit, which is 5.5 percent. 0 never hits and 1000 always
    // does.
    bool chance(unsigned perMille) { return below(1000) < perMille; }
    // Needs at least one item, because an empty container would still be read at index 0. The
    // result refers into the container and must not outlive it.
    template <typename Items> const auto &pick(const Items &items)
    {
        return items[below(static_cast<unsigned>(std::size(items)))];
    }
    // An item with a chance in proportion to its weight.
    template <typename Items> const auto &pickWeighted(const Items &items)
    {
        int total = 0;
        for (const auto &item : items)
            total += item.weight;
        // Walks the weights as adjoining stretches of a line. With weights 6, 3 and 3, a roll of 7
        // passes the first item, becomes 1, and stops at the second because 1 is below 3.
        int roll = static_cast<int>(below(static_cast<unsigned>(total)));
        for (const auto &item : items) {
            if (roll < item.weight)
                return item;
            roll -= item.weight;
        }
        // With positive weights the loop has returned by now, as the roll is below their total.
        // This gives the function a result on the remaining path.
        return *std::prev(std::end(items));
    }

private:
    // Delivers 32-bit values, which is why unit() divides by 2 to the power of 32.
    std::mt19937 m_engine;
};

struct Site {
    QByteArray city;
    QByteArray state;
    double latitude = 0;
    double longitude = 0;
};

// A site near a town: most within a few tens of kilometres, a few far out in the country.
Site siteNear(const Metro &metro, Dice &dice)
{
    // Turns an even draw into an exponential distance with a mean of 35 km before the cap: 0.5
    // gives about 24 km, 0.9 about 81 km. Subtracting from 1 keeps the logarithm away from zero,
    // since unit() can return 0 but not 1.
    const double kilometres = std::min(250.0, -35.0 * std::log(1.0 - dice.unit()));
    const double bearing = dice.unit() * 360 * kRadiansPerDegree;
    Site site;
    site.latitude = metro.latitude + kilometres * std::cos(bearing) / kKilometresPerDegree;
    // Dividing by the cosine keeps the distance true east to west. At Denver's latitude a degree
    // of longitude is about 86 km, so without it 35 km would shrink to about 27 km.
    site.longitude = metro.longitude + kilometres * std::sin(bearing) /
                                           (kKilometresPerDegree * std::cos(metro.latitude * kRadiansPerDegree));
    site.state = metro.state;
    // About half the draws fall below 25 km and keep the town's name. The other branch takes two
    // further draws, so moving this limit also shifts the sequence behind it.
    if (kilometres < 25) {
        site.city = metro.name;
    } else {
        site.city = QByteArray(dice.pick(kTownFirst)) + dice.pick(kTownSecond);
    }
    return site;
}

QByteArray letters(Dice &dice, int count)
{
    QByteArray text;
    for (int i = 0; i < count; ++i)
        text += static_cast<char>('A' + dice.below(26));
    return text;
}

// "Q" starts no real call sign, so these can never be mistaken for one.
QByteArray amateurCallsign(Dice &dice)
{
    return "Q" + letters(dice, 1) + QByteArray::number(dice.below(10)) + letters(dice, 2 + dice.below(2));
}

QByteArray gmrsCallsign(Dice &dice)
{
    // Starting at 100 keeps the number at three digits, 100 to 999, without padding.
    return "QR" + letters(dice, 2) + QByteArray::number(100 + dice.below(900));
}

// Returns the text with its surrounding quotes. Backslashes are doubled first; the other way
// round, the backslash put before a quote would itself be doubled and the string would end early.
// Control characters such as line breaks pass through unchanged, so the text must not contain
// them.
QByteArray jsonText(const QByteArray &text)
{
    QByteArray escaped = text;
    escaped.replace('\\', "\\\\").replace('"', "\\\"");
    return '"' + escaped + '"';
}

QByteArray degrees(double value)
{
    // Five decimals are about a metre on the ground. The decimal separator is a point whatever the
    // locale, as both JSON and the comma-separated rows need.
    return QByteArray::number(value, 'f', 5);
}

// What a repeater sends (encode) and expects (decode): a tone, a DCS code or a digital access
// code. An empty field means none is given.
struct ModeAndTones {
    QByteArray mode;
    QByteArray encode;
    QByteArray decode;
};

ModeAndTones amateurMode(const Channels &band, Dice &dice)
{
    const bool analogueOnly = band.first < 100000000; // 10 m and 6 m
    // A roll of 0 falls in the FM branch. The two lowest bands skip the draw altogether, so they
    // take one number fewer from the sequence.
    const unsigned roll = analogueOnly ? 0 : dice.below(100);
    // The limits are cumulative: out of 100 rolls, 70 give FM, 12 DMR, 8 D-STAR, 6 Fusion, 2 P25
    // and the last 2 NXDN. Changing one limit alters the share on both sides of it.
    if (roll < 70) {
        // 8 percent of FM repeaters use one DCS code in both directions. Of the rest, about half
        // give their tone for encode alone and leave decode empty.
        if (dice.chance(80)) {
            const QByteArray code = dice.pick(kDcsCodes);
            return {"FM", code, code};
        }
        const QByteArray tone = dice.pick(kTones);
        return {"FM", tone, dice.chance(500) ? tone : QByteArray()};
    }
    if (roll < 82) {
        const QByteArray colour = "CC" + QByteArray::number(1 + dice.below(4));
        return {"DMR", colour, colour};
    }
    if (roll < 90)
        return {"D-STAR", {}, {}};
    if (roll < 96) {
        const QByteArray tone = dice.pick(kTones);
        return {"Fusion", tone, {}};
    }
    if (roll < 98) {
        // Base 16 makes this read "NAC 293". Upper case matters only if the code gets letter
        // digits.
        const QByteArray nac = "NAC " + QByteArray::number(0x293, 16).toUpper();
        return {"P25", nac, nac};
    }
    const QByteArray ran = "RAN " + QByteArray::number(1 + dice.below(8));
    return {"NXDN", ran, ran};
}

qint64 outputFrequency(const Channels &channels, Dice &dice)
{
    // The count is exclusive: 26 channels from 146610000 in steps of 15000 end at 146985000, 25
    // steps up.
    return channels.first + channels.step * dice.below(static_cast<unsigned>(channels.count));
}

// The outer loop draws sites and the inner one the repeaters on them, which share town, state and
// coordinates. Bands are drawn independently, so one site can carry the same band twice.
QByteArray buildAmateurDirectory(Dice &dice)
{
    QByteArray json;
    // An estimate of 330 bytes per entry, close to 10 MB, to avoid repeated regrowth. Longer
    // entries merely make the buffer grow.
    json.reserve(DemoDataSet::kAmateurCount * 330);
    json += '[';
    int written = 0;
    while (written < DemoDataSet::kAmateurCount) {
        const Site site = siteNear(dice.pickWeighted(kMetros), dice);
        // A site often carries several repeaters of one owner on different bands.
        const unsigned roll = dice.below(100);
        // One to four repeaters with shares of 55, 25, 15 and 5 percent, or 1.7 per site on
        // average.
        const int atSite = roll < 55 ? 1 : roll < 80 ? 2 : roll < 95 ? 3 : 4;
        const QByteArray owner = amateurCallsign(dice);
        // The total is checked here as well, so the last site is cut short rather than
        // overshooting kAmateurCount.
        for (int i = 0; i < atSite && written < DemoDataSet::kAmateurCount; ++i) {
            const Channels &band = dice.pickWeighted(kAmateurChannels);
            const ModeAndTones mode = amateurMode(band, dice);
            const QByteArray callsign = dice.chance(850) ? owner : amateurCallsign(dice);
            // Separators go before entries, not after them, because JSON allows no comma after the
            // last one.
            if (written > 0)
                json += ",\n";
            // Ids run without gaps from 100001 to 130000. Frequency and offset are written as
            // plain numbers in hertz, unlike the megahertz of the CSV files.
            json += "{\"id\":" + QByteArray::number(100001 + written) + ",\"callsign\":" + jsonText(callsign) +
                    ",\"city\":" + jsonText(site.city) + ",\"state\":" + jsonText(site.state) +
                    ",\"frequency\":" + QByteArray::number(outputFrequency(band, dice)) +
                    ",\"offset\":" + QByteArray::number(band.offset) + ",\"latitude\":" + degrees(site.latitude) +
                    ",\"longitude\":" + degrees(site.longitude) +
                    ",\"active\":" + (dice.chance(kOffAirPerMille) ? "false" : "true") +
                    ",\"mode\":" + jsonText(mode.mode) + ",\"encode\":" + jsonText(mode.encode) +
                    ",\"decode\":" + jsonText(mode.decode) + ",\"description\":" + jsonText(dice.pick(kNotes)) +
                    ",\"url\":null}";
            ++written;
        }
    }
    json += "]\n";
    return json;
}

// The eastern limit is exclusive, so a town exactly on a shared limit such as -100 belongs to one
// region, the eastern one.
struct Region {
    const char *name;
    double westOf; // longitudes from (inclusive) ...
    double eastOf; // ... to (exclusive)
    int sites;
};

// The ranges adjoin and cover every town in kMetros. Each name becomes both the repository's key
// and its file name.
constexpr Region kGmrsRegions[] = {
    {"gmrs-west", -180, -100, 420},
    {"gmrs-central", -100, -85, 360},
    {"gmrs-east", -85, 0, 380},
};

// Quotes a cell when it holds a comma or a quote, and doubles inner quotes. Line breaks do not
// trigger quoting, so cells must be single lines.
QByteArray csvCell(const QByteArray &text)
{
    if (!text.contains(',') && !text.contains('"'))
        return text;
    QByteArray quoted = text;
    quoted.replace('"', "\"\"");
    return '"' + quoted + '"';
}

QByteArray buildRepository(const Region &region, Dice &dice)
{
    QList<Metro> metros;
    // The town's longitude decides, not the site's, so a site may lie a little outside its region.
    // A region must match at least one town, or the weighted pick has nothing to return.
    for (const Metro &metro : kMetros) {
        if (metro.longitude >= region.westOf && metro.longitude < region.eastOf)
            metros.append(metro);
    }
    // These 13 names must stay in step with the cells array below, in number and order.
    QByteArray csv = "id,callsign,city,frequency,offset,latitude,longitude,active,mode,encode,decode,description,url\n";
    for (int i = 0; i < region.sites; ++i) {
        const Site site = siteNear(dice.pickWeighted(metros), dice);
        // 462575000 becomes "462.575"; three decimals are enough for steps of 25 kHz.
        const double frequency = static_cast<double>(outputFrequency(kGmrsChannels, dice)) / 1e6;
        const QByteArray tone = dice.pick(kTones);
        // Numbering restarts at 1 in each repository, so an id is unique only within its own file.
        // The braces evaluate their entries in order, so moving a cell that draws a number also
        // changes the values drawn after it.
        const QByteArray cells[] = {
            QByteArray::number(i + 1),
            gmrsCallsign(dice),
            site.city,
            QByteArray::number(frequency, 'f', 3),
            QByteArray::number(kGmrsChannels.offset / 1000000),
            degrees(site.latitude),
            degrees(site.longitude),
            dice.chance(kOffAirPerMille) ? "no" : "yes",
            "FM",
            tone,
            dice.chance(600) ? tone : QByteArray(),
            "Fictional GMRS demo repeater, open to licensed users, ask the owner first.",
            QByteArray(),
        };
        QByteArrayList row;
        for (const QByteArray &cell : cells)
            row.append(csvCell(cell));
        csv += row.join(',') + '\n';
    }
    return csv;
}

struct Place {
    const char *name;
    const char *address;
    double latitude;
    double longitude;
};

// Springfield and Portland appear twice on purpose of the address column: the name alone does not
// tell them apart.
constexpr Place kPlaces[] = {
    {"Denver", "Denver, Colorado, United States", 39.7392, -104.9903},
    {"Boulder", "Boulder, Colorado, United States", 40.0150, -105.2705},
    {"Golden", "Golden, Colorado, United States", 39.7555, -105.2211},
    {"Colorado Springs", "Colorado Springs, Colorado, United States", 38.8339, -104.8214},
    {"Fort Collins", "Fort Collins, Colorado, United States", 40.5853, -105.0844},
    {"Springfield", "Springfield, Illinois, United States", 39.7817, -89.6501},
    {"Springfield", "Springfield, Missouri, United States", 37.2090, -93.2923},
    {"Portland", "Portland, Oregon, United States", 45.5152, -122.6784},
    {"Portland", "Portland, Maine, United States", 43.6591, -70.2568},
    {"Salt Lake City", "Salt Lake City, Utah, United States", 40.7608, -111.8910},
    {"Chicago", "Chicago, Illinois, United States", 41.8781, -87.6298},
    {"Atlanta", "Atlanta, Georgia, United States", 33.7490, -84.3880},
};

QString writeFile(const QString &folder, const QString &path, const QByteArray &bytes)
{
    const QString fullPath = folder + u'/' + path;
    // Creates missing parent folders too, and succeeds when the folder already exists.
    if (!QDir().mkpath(QFileInfo(fullPath).absolutePath()))
        return QStringLiteral("Could not create the folder of %1.").arg(fullPath);
    // Writes to a temporary file that replaces the target at commit, so a failure leaves an
    // earlier file as it was.
    QSaveFile file(fullPath);
    // The order counts: commit runs only after a successful open and a complete write, and a short
    // write is treated as an error.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        return QStringLiteral("Could not write %1: %2").arg(fullPath, file.errorString());
    return {};
}

} // namespace

// The directory comes first, then the regions in table order, from the same dice. Changing
// kAmateurCount therefore changes the repositories as well.
DemoDataSet::DemoDataSet()
{
    Dice dice(kSeed);
    m_amateurDirectory = buildAmateurDirectory(dice);
    for (const Region &region : kGmrsRegions)
        m_repositories.insert(QString::fromLatin1(region.name), buildRepository(region, dice));
}

QByteArray DemoDataSet::repositoryIndex() const
{
    QByteArrayList members;
    // The map iterates by key, so the index lists central, east, west whatever the order of the
    // table. An entry reads "gmrs-east": "{{SERVICE_URL}}/gmrs/gmrs-east.csv".
    for (auto it = m_repositories.cbegin(); it != m_repositories.cend(); ++it) {
        members.append(jsonText(it.key().toUtf8()) + ": " +
                       jsonText("{{SERVICE_URL}}/" + repositoryFile(it.key()).toUtf8()));
    }
    return "{\n  " + members.join(",\n  ") + "\n}\n";
}

// Raises the second part as a number and drops the rest: "1.9" gives "1.10" and "2.3.1" gives
// "2.4". A part that is absent or not a number counts as 0, so "3" gives "3.1".
QString DemoDataSet::announcedVersion()
{
    const QStringList parts = QString::fromLatin1(BuildConfig::shortVersion).split(u'.');
    const int major = parts.value(0).toInt();
    const int minor = parts.value(1).toInt();
    return QStringLiteral("%1.%2").arg(major).arg(minor + 1);
}

QByteArray DemoDataSet::updateRecord() const
{
    const QByteArray version = announcedVersion().toUtf8();
    return "{\"version\": " + jsonText(version) + ", \"message\": " +
           jsonText("Vantoro " + version +
                    " is available. (This announcement comes from the demo's local service: there is no such "
                    "version.)") +
           ", \"link\": " + jsonText(BuildConfig::projectPage) + "}\n";
}

QByteArray DemoDataSet::geocoderPlaces()
{
    QByteArrayList items;
    // Ids follow the table, from 1 to 12, so inserting a place renumbers those after it.
    int placeId = 1;
    for (const Place &place : kPlaces) {
        // Nominatim gives coordinates as text.
        items.append("{\"place_id\": " + QByteArray::number(placeId++) +
                     ", \"category\": \"place\", \"type\": \"city\", \"name\": " + jsonText(place.name) +
                     ", \"display_name\": " + jsonText(place.address) + ", \"lat\": " +
                     jsonText(degrees(place.latitude)) + ", \"lon\": " + jsonText(degrees(place.longitude)) + "}");
    }
    return "[\n  " + items.join(",\n  ") + "\n]\n";
}

QString DemoDataSet::writeTo(const QString &folder) const
{
    // The contents are built before the first write. The large directory is not duplicated here,
    // since QByteArray shares its data between copies.
    QList<std::pair<QString, QByteArray>> files = {
        {amateurDirectoryFile(), m_amateurDirectory}, {repositoryIndexFile(), repositoryIndex()},
        {updateRecordFile(), updateRecord()},         {instructionArchiveFile(), DemoInstructionArchive::build()},
        {geocoderPlacesFile(), geocoderPlaces()},
    };
    for (auto it = m_repositories.cbegin(); it != m_repositories.cend(); ++it)
        files.append({repositoryFile(it.key()), it.value()});
    // Stops at the first failure and returns its message. Files written before it stay in the
    // folder, so the set may then be incomplete.
    for (const auto &[path, bytes] : files) {
        if (const QString error = writeFile(folder, path, bytes); !error.isEmpty())
            return error;
    }
    return {};
}
