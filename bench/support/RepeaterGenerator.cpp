/*
 * Makes repeater test data that depends on nothing but a seed and a record's index. Amateur
 * records are first drawn as a neutral sample, which is then written either as the JSON directory
 * or as the store's own list, so both forms describe the same repeaters for the same seed. GMRS
 * records are drawn directly into CSV text. A last function builds CSV texts of extreme shapes
 * from a wanted size, without any random draws.
 */
#include "support/RepeaterGenerator.h"

#include <array>
#include <charconv>
#include <cmath>
#include <string>
#include <string_view>

namespace {

// splitmix64: small, fast and the same on every platform.
class Random
{
public:
    // Equal seeds give equal sequences; any value will do, zero included.
    explicit Random(std::uint64_t seed)
        : m_state(seed)
    {}

    // The state moves on by a fixed odd step and the shifts and multiplications scatter its bits
    // into the result. The arithmetic relies on unsigned 64-bit wrap-around.
    std::uint64_t next()
    {
        std::uint64_t z = (m_state += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }
    // Gives 0 to bound - 1. The bound must be positive, since zero would divide by zero.
    int below(int bound) { return static_cast<int>(next() % static_cast<std::uint64_t>(bound)); }
    // True in about `percent` of 100 calls: 0 gives no hits, and 100 or more gives a hit on each
    // call. It uses up one draw whatever the answer.
    bool chance(int percent) { return below(100) < percent; }
    // Shifting by 11 keeps the upper 53 bits, as many as a double holds exactly. Multiplying by
    // 2^-53 brings them into the range from 0 up to but not including 1, which is then stretched
    // over low to high.
    double between(double low, double high) { return low + (high - low) * (next() >> 11) * 0x1.0p-53; }
    // Returns a reference into the array, so the array has to outlive the use of the result. The
    // tables passed here have static storage.
    template <typename T, size_t N> const T &pick(const std::array<T, N> &items)
    {
        return items[static_cast<size_t>(below(static_cast<int>(N)))];
    }

private:
    // Advanced by each draw. Adding, removing or reordering draws therefore changes the later
    // values of the same record.
    std::uint64_t m_state;
};

// The texts are literals in UTF-8. The country's spelling also selects the callsign format in
// amateurCallsign().
struct City {
    const char *name;
    const char *region;
    const char *country;
    double latitude;
    double longitude;
};

// The declared size must equal the number of rows: a larger one would compile and leave entries
// with null names at the end, which a draw could hit. Changing the number or order of rows alters
// the data that existing seeds produce. City names alone are not unique, as Portland appears in
// two states.
constexpr std::array<City, 72> kCities = {{
    {"Seattle", "WA", "United States", 47.6062, -122.3321},
    {"Spokane", "WA", "United States", 47.6588, -117.4260},
    {"Portland", "OR", "United States", 45.5152, -122.6784},
    {"Eugene", "OR", "United States", 44.0521, -123.0868},
    {"Boise", "ID", "United States", 43.6150, -116.2023},
    {"Sacramento", "CA", "United States", 38.5816, -121.4944},
    {"San Francisco", "CA", "United States", 37.7749, -122.4194},
    {"San Jose", "CA", "United States", 37.3382, -121.8863},
    {"Fresno", "CA", "United States", 36.7378, -119.7871},
    {"Los Angeles", "CA", "United States", 34.0522, -118.2437},
    {"San Diego", "CA", "United States", 32.7157, -117.1611},
    {"Reno", "NV", "United States", 39.5296, -119.8138},
    {"Las Vegas", "NV", "United States", 36.1699, -115.1398},
    {"Phoenix", "AZ", "United States", 33.4484, -112.0740},
    {"Tucson", "AZ", "United States", 32.2226, -110.9747},
    {"Flagstaff", "AZ", "United States", 35.1983, -111.6513},
    {"Salt Lake City", "UT", "United States", 40.7608, -111.8910},
    {"Denver", "CO", "United States", 39.7392, -104.9903},
    {"Colorado Springs", "CO", "United States", 38.8339, -104.8214},
    {"Albuquerque", "NM", "United States", 35.0844, -106.6504},
    {"Billings", "MT", "United States", 45.7833, -108.5007},
    {"Cheyenne", "WY", "United States", 41.1400, -104.8202},
    {"Fargo", "ND", "United States", 46.8772, -96.7898},
    {"Sioux Falls", "SD", "United States", 43.5446, -96.7311},
    {"Omaha", "NE", "United States", 41.2565, -95.9345},
    {"Wichita", "KS", "United States", 37.6872, -97.3301},
    {"Oklahoma City", "OK", "United States", 35.4676, -97.5164},
    {"Dallas", "TX", "United States", 32.7767, -96.7970},
    {"Austin", "TX", "United States", 30.2672, -97.7431},
    {"Houston", "TX", "United States", 29.7604, -95.3698},
    {"San Antonio", "TX", "United States", 29.4241, -98.4936},
    {"El Paso", "TX", "United States", 31.7619, -106.4850},
    {"Minneapolis", "MN", "United States", 44.9778, -93.2650},
    {"Des Moines", "IA", "United States", 41.5868, -93.6250},
    {"Kansas City", "MO", "United States", 39.0997, -94.5786},
    {"St. Louis", "MO", "United States", 38.6270, -90.1994},
    {"Little Rock", "AR", "United States", 34.7465, -92.2896},
    {"New Orleans", "LA", "United States", 29.9511, -90.0715},
    {"Milwaukee", "WI", "United States", 43.0389, -87.9065},
    {"Chicago", "IL", "United States", 41.8781, -87.6298},
    {"Springfield", "IL", "United States", 39.7817, -89.6501},
    {"Indianapolis", "IN", "United States", 39.7684, -86.1581},
    {"Detroit", "MI", "United States", 42.3314, -83.0458},
    {"Grand Rapids", "MI", "United States", 42.9634, -85.6681},
    {"Columbus", "OH", "United States", 39.9612, -82.9988},
    {"Cleveland", "OH", "United States", 41.4993, -81.6944},
    {"Louisville", "KY", "United States", 38.2527, -85.7585},
    {"Nashville", "TN", "United States", 36.1627, -86.7816},
    {"Birmingham", "AL", "United States", 33.5186, -86.8104},
    {"Atlanta", "GA", "United States", 33.7490, -84.3880},
    {"Jacksonville", "FL", "United States", 30.3322, -81.6557},
    {"Orlando", "FL", "United States", 28.5383, -81.3792},
    {"Miami", "FL", "United States", 25.7617, -80.1918},
    {"Charlotte", "NC", "United States", 35.2271, -80.8431},
    {"Richmond", "VA", "United States", 37.5407, -77.4360},
    {"Pittsburgh", "PA", "United States", 40.4406, -79.9959},
    {"Philadelphia", "PA", "United States", 39.9526, -75.1652},
    {"New York", "NY", "United States", 40.7128, -74.0060},
    {"Albany", "NY", "United States", 42.6526, -73.7562},
    {"Boston", "MA", "United States", 42.3601, -71.0589},
    {"Portland", "ME", "United States", 43.6591, -70.2568},
    {"Anchorage", "AK", "United States", 61.2181, -149.9003},
    {"Vancouver", "BC", "Canada", 49.2827, -123.1207},
    {"Calgary", "AB", "Canada", 51.0447, -114.0719},
    {"Winnipeg", "MB", "Canada", 49.8951, -97.1384},
    {"Toronto", "ON", "Canada", 43.6532, -79.3832},
    {"Montréal", "QC", "Canada", 45.5017, -73.5673},
    {"Québec", "QC", "Canada", 46.8139, -71.2080},
    {"Trois-Rivières", "QC", "Canada", 46.3432, -72.5477},
    {"Halifax", "NS", "Canada", 44.6488, -63.5752},
    {"Monterrey", "NL", "México", 25.6866, -100.3161},
    {"Mérida", "YU", "México", 20.9674, -89.5926},
}};

// Kept as text so that the written form, such as the \".0\" in 100.0, reaches the output
// unchanged.
constexpr std::array<const char *, 38> kTones = {
    "67.0",  "71.9",  "74.4",  "77.0",  "79.7",  "82.5",  "85.4",  "88.5",  "91.5",  "94.8",  "97.4",  "100.0", "103.5",
    "107.2", "110.9", "114.8", "118.8", "123.0", "127.3", "131.8", "136.5", "141.3", "146.2", "151.4", "156.7", "162.2",
    "167.9", "173.8", "179.9", "186.2", "192.8", "203.5", "210.7", "218.1", "225.7", "233.6", "241.8", "250.3"};

// Among these are texts with commas, double quotes, accented letters and a line break, so the
// generated JSON and CSV need their escaping and quoting.
constexpr std::array<const char *, 24> kNotes = {
    "Linked to the statewide network",
    "Net Tuesdays at 8 pm local time",
    "Emergency power with a generator and battery backup",
    "Wide coverage from the ridge site at 2,400 ft",
    "ARES and SKYWARN activations",
    "Open repeater, all licensed amateurs welcome",
    "EchoLink node 123456",
    "AllStar node 41234, IRLP 3345",
    "Coverage is limited to the valley floor",
    "Weekly \"Coffee Break\" net on Saturday mornings",
    "Sponsored by the county amateur radio club",
    "Autopatch for members only",
    "Hosts the regional traffic net",
    "Tone required on input, transmits tone on output",
    "Site on the water tower, heavy desense near the airport",
    "Backup 70 cm link to the hub",
    "Wires-X room 21493",
    "Brandmeister talkgroup 3100 on timeslot 1",
    "Cross-band link to 2 m during events",
    "Please identify when keying up",
    "Maintained by volunteers since 1978",
    "Réseau d'urgence régional",
    "Nets: Mon 7 pm (technical), Thu 8 pm (swap and shop)",
    "Solar powered mountaintop site\nAccess road closed in winter",
};

constexpr std::array<const char *, 10> kSponsors = {
    "County Amateur Radio Club",      "Mountain Repeater Association", "Valley Emergency Communications",
    "Tri-State Repeater Council",     "Metro Amateur Radio Society",   "Lakeshore Radio Club",
    "Prairie Amateur Radio Group",    "Coastal Repeater Network",      "Northern Lights Radio Society",
    "Independent (private, open use)"};

// One amateur repeater before it takes an output form. The city, band and sponsor pointers refer
// to static data, so a sample can be copied freely.
struct Sample {
    long long id;
    std::string callsign;
    const City *city;
    long long frequency; // Hz
    // Signed, and relative to `frequency`: -600,000 means 0.6 MHz below it.
    long long offset;    // Hz
    double latitude;
    double longitude;
    bool active;
    // Decides whether the JSON states `active` a second time as \"operational\" or writes null
    // there.
    bool hasOperational;
    std::string mode;
    // Holds a tone, a colour code or a NAC, depending on the mode; empty when there is none. The
    // same goes for `decode`.
    std::string encode;
    std::string decode;
    std::string description;
    const char *band;
    const char *sponsor;
};

// Capital letters from A to Z; a count of zero gives an empty text.
std::string letters(Random &random, int count)
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += static_cast<char>('A' + random.below(26));
    return text;
}

// The format follows the country. Canada gets VE or VA, a digit from 1 to 7 and two or three
// letters; Mexico gets XE, a digit from 1 to 3 and two or three letters; the rest get a prefix
// from the table, any digit and one to three letters. Callsigns may repeat, so they do not
// identify a record.
std::string amateurCallsign(Random &random, const City &city)
{
    static constexpr std::array<const char *, 20> kPrefixes = {"K",  "W",  "N",  "KA", "KB", "KC", "KD",
                                                               "KE", "KF", "KG", "KI", "WA", "WB", "WD",
                                                               "AA", "AB", "AC", "AD", "AE", "AG"};
    // A string_view makes the comparisons below look at the characters rather than at the
    // pointers.
    const std::string_view country = city.country;
    if (country == "Canada")
        return std::string(random.chance(50) ? "VE" : "VA") + char('1' + random.below(7)) +
               letters(random, 2 + random.below(2));
    if (country == "México")
        return "XE" + std::string(1, char('1' + random.below(3))) + letters(random, 2 + random.below(2));
    return std::string(random.pick(kPrefixes)) + char('0' + random.below(10)) + letters(random, 1 + random.below(3));
}

// The scale is a power of ten for the decimals to keep. With 1e5, 47.606213 becomes 4760621.3,
// then 4760621 and finally 47.60621.
double rounded(double value, double scale)
{
    return std::round(value * scale) / scale;
}

// Draws the record for one index without looking at the others. A list of 10 therefore equals the
// first 10 entries of a list of 100,000 with the same seed.
Sample amateurSample(std::uint64_t seed, qsizetype index)
{
    // Multiplying the seed by a large constant keeps the starting states of neighbouring seeds far
    // apart. Without it, seed 1 at index 1 would start like seed 2 at index 0.
    Random random(seed * 0x100000001b3ull + static_cast<std::uint64_t>(index));
    Sample s;
    // Each index owns three consecutive numbers, so ids rise and never repeat within a list: index
    // 0 gives 1000 to 1002, index 1 gives 1003 to 1005.
    s.id = 1000 + index * 3 + random.below(3);
    s.city = &kCities[static_cast<size_t>(random.below(static_cast<int>(kCities.size())))];
    s.callsign = amateurCallsign(random, *s.city);
    // Scatters the repeaters around the city by up to 0.6 degrees of latitude and 0.8 of
    // longitude, with five decimals kept.
    s.latitude = rounded(s.city->latitude + random.between(-0.6, 0.6), 1e5);
    s.longitude = rounded(s.city->longitude + random.between(-0.8, 0.8), 1e5);
    // One draw from 0 to 99 split by rising limits: 50 % are 2m, 35 % 70cm, and 5 % each 1.25m, 6m
    // and 10m.
    const int band = random.below(100);
    if (band < 50) {
        s.band = "2m";
        if (random.chance(25)) {
            // Gives 145.11 to 145.49 MHz in steps of 20 kHz, with the input below.
            s.frequency = 145'110'000 + 20'000LL * random.below(20);
            s.offset = -600'000;
        } else {
            // Gives 146.61 to 147.39 MHz in steps of 15 kHz. The offset turns positive at 147 MHz:
            // step 25 is 146.985 MHz with -600 kHz, step 26 is 147.000 MHz with +600 kHz.
            s.frequency = 146'610'000 + 15'000LL * random.below(53);
            s.offset = s.frequency >= 147'000'000 ? 600'000 : -600'000;
        }
    } else if (band < 85) {
        s.band = "70cm";
        // The halves mirror each other. Outputs from 442 to 444.975 MHz have their input 5 MHz
        // above, and outputs from 447 to 449.975 MHz have it 5 MHz below.
        if (random.chance(50)) {
            s.frequency = 442'000'000 + 25'000LL * random.below(120);
            s.offset = 5'000'000;
        } else {
            s.frequency = 447'000'000 + 25'000LL * random.below(120);
            s.offset = -5'000'000;
        }
    } else if (band < 90) {
        s.band = "1.25m";
        // The highest value is 223.85 + 56 × 0.02 = 224.97 MHz.
        s.frequency = 223'850'000 + 20'000LL * random.below(57);
        s.offset = -1'600'000;
    } else if (band < 95) {
        s.band = "6m";
        // Runs from 53.01 to 53.99 MHz.
        s.frequency = 53'010'000 + 20'000LL * random.below(50);
        s.offset = -1'000'000;
    } else {
        s.band = "10m";
        // Four channels, from 29.62 to 29.68 MHz.
        s.frequency = 29'620'000 + 20'000LL * random.below(4);
        s.offset = -100'000;
    }
    // The limits again add up: 70 % FM, 12 % DMR, 8 % Fusion, 5 % D-STAR, 3 % P25 and 2 % NXDN.
    const int mode = random.below(100);
    s.mode = mode < 70   ? "FM"
             : mode < 82 ? "DMR"
             : mode < 90 ? "Fusion"
             : mode < 95 ? "D-STAR"
             : mode < 98 ? "P25"
                         : "NXDN";
    // DMR gets a colour code from CC1 to CC15 and P25 a NAC from 100 to 999, the same in both
    // directions. D-STAR stays without either value, and so do about 15 % of the remaining modes.
    if (s.mode == "DMR") {
        s.encode = "CC" + std::to_string(1 + random.below(15));
        s.decode = s.encode;
    } else if (s.mode == "P25") {
        s.encode = "NAC " + std::to_string(100 + random.below(900));
        s.decode = s.encode;
    } else if (s.mode != "D-STAR" && !random.chance(15)) {
        s.encode = random.pick(kTones);
        const int decode = random.below(100);
        // Of the repeaters with a tone, 60 % use it both ways, 30 % leave the decode side empty
        // and 10 % draw it anew, which may by chance give the same tone.
        s.decode = decode < 60 ? s.encode : decode < 90 ? std::string() : std::string(random.pick(kTones));
    }
    // One to three notes, joined by a full stop and a space. The draws are independent, so a note
    // can occur twice.
    const int noteCount = 1 + random.below(3);
    for (int i = 0; i < noteCount; ++i) {
        if (i)
            s.description += ". ";
        s.description += random.pick(kNotes);
    }
    // About 8 % are off the air.
    s.active = !random.chance(8);
    s.hasOperational = random.chance(20);
    s.sponsor = random.pick(kSponsors);
    return s;
}

// Writes the shortest digits that read back as the same double, with a point whatever the locale.
// The buffer is ample for that form, so the error code is not looked at. to_chars adds no
// terminating zero, hence the length taken from the returned pointer.
void appendNumber(QByteArray &out, double value)
{
    char buffer[32];
    out.append(buffer, std::to_chars(buffer, buffer + sizeof buffer, value).ptr - buffer);
}

// An int argument would fit this overload and the one for double equally well and not compile,
// which is why callers cast to long long.
void appendNumber(QByteArray &out, long long value)
{
    char buffer[32];
    out.append(buffer, std::to_chars(buffer, buffer + sizeof buffer, value).ptr - buffer);
}

// Escapes the quote, the backslash and the line feed. Other bytes pass through as they are, so
// UTF-8 stays intact, but a text with further control characters would not give valid JSON.
void appendJsonString(QByteArray &out, std::string_view text)
{
    out.append('"');
    for (const char c : text) {
        switch (c) {
        case '"':
            out.append("\\\"");
            break;
        case '\\':
            out.append("\\\\");
            break;
        case '\n':
            out.append("\\n");
            break;
        default:
            out.append(c);
        }
    }
    out.append('"');
}

// Ends with a comma, so another member has to follow before the object is closed.
void appendMember(QByteArray &out, std::string_view key, std::string_view text)
{
    appendJsonString(out, key);
    out.append(':');
    appendJsonString(out, text);
    out.append(',');
}

// Picks the appendNumber() overload by the type of the value and leaves a trailing comma like
// appendMember().
template <typename Number> void appendNumberMember(QByteArray &out, std::string_view key, Number value)
{
    appendJsonString(out, key);
    out.append(':');
    appendNumber(out, value);
    out.append(',');
}

// Quotes a cell only if it holds a comma, a quote or a line feed, and doubles the quotes inside.
// The text a \"b\" c becomes \"a \"\"b\"\" c\", while plain text is copied as it stands.
void appendCsvCell(QByteArray &out, std::string_view text)
{
    if (text.find_first_of(",\"\n") == std::string_view::npos) {
        out.append(text.data(), static_cast<qsizetype>(text.size()));
        return;
    }
    out.append('"');
    for (const char c : text) {
        if (c == '"')
            out.append('"');
        out.append(c);
    }
    out.append('"');
}

} // namespace

// Builds the text by hand in a single buffer. A count of zero gives an empty array.
QByteArray RepeaterGenerator::amateurDirectory(qsizetype count) const
{
    QByteArray out;
    // An estimate of 600 bytes a record to avoid repeated growth. A longer result still fits,
    // since the buffer grows.
    out.reserve(count * 600 + 2);
    out.append('[');
    for (qsizetype index = 0; index < count; ++index) {
        const Sample s = amateurSample(m_seed, index);
        // The comma goes before each record but the first, so none is left before the closing
        // bracket.
        out.append(index ? ",{" : "{");
        appendNumberMember(out, "id", s.id);
        appendMember(out, "callsign", s.callsign);
        appendNumberMember(out, "frequency", s.frequency);
        appendNumberMember(out, "offset", s.offset);
        appendMember(out, "city", s.city->name);
        appendMember(out, "state", s.city->region);
        appendMember(out, "country", s.city->country);
        appendNumberMember(out, "latitude", s.latitude);
        appendNumberMember(out, "longitude", s.longitude);
        appendMember(out, "band", s.band);
        appendMember(out, "mode", s.mode);
        appendMember(out, "encode", s.encode);
        appendMember(out, "decode", s.decode);
        appendMember(out, "description", s.description);
        appendMember(out, "sponsor", s.sponsor);
        appendMember(out, "county", s.city->name);
        // This and several members below are computed from the id instead of drawn, so they leave
        // the random sequence alone. Id 1000 gives 120 + 37,000 % 2,400 = 1,120; the range is 120
        // to 2,519.
        appendNumberMember(out, "elevation", static_cast<long long>(120 + (s.id * 37) % 2400));
        appendNumberMember(out, "power", static_cast<long long>(s.id % 3 ? 50 : 100));
        appendMember(out, "coverage", s.id % 4 ? "wide area" : "local");
        appendMember(out, "antenna", s.id % 2 ? "4-bay folded dipole" : "Diamond X510");
        appendMember(out, "url", "");
        out.append("\"operational\":");
        // Text or null, unlike the true or false of \"active\". When it is text, the two agree.
        out.append(s.hasOperational ? (s.active ? "\"yes\"," : "\"no\",") : "null,");
        out.append("\"active\":");
        out.append(s.active ? "true," : "false,");
        out.append("\"coordinated\":");
        out.append(s.id % 5 ? "true," : "false,");
        // The fixed digits around the numbers keep the date valid: the month is 01 to 09 and the
        // day 10 to 19. Id 1000 gives month 02 and day 10. As the last member, this one closes the
        // object without a comma.
        out.append("\"updated\":\"2024-0");
        appendNumber(out, static_cast<long long>(1 + s.id % 9));
        out.append("-1");
        appendNumber(out, static_cast<long long>(s.id % 10));
        out.append("T12:00:00Z\"}");
    }
    out.append(']');
    return out;
}

// Draws the same samples as amateurDirectory() and fills the store's records directly, without
// going through JSON. The host is used for the page links alone.
MacRepeaterList RepeaterGenerator::amateurRepeaters(qsizetype count, const QString &serviceHost) const
{
    const QString pagePrefix = QStringLiteral("https://") + serviceHost + QStringLiteral("/repeaters/");
    MacRepeaterList list;
    list.reserve(count);
    for (qsizetype index = 0; index < count; ++index) {
        const Sample s = amateurSample(m_seed, index);
        MacRepeater r;
        const QString id = QString::number(s.id);
        // Combines source, id and position in the list, as in ham:1000:0 for a first record with
        // id 1000.
        r.id = QStringLiteral("ham:") + id + u':' + QString::number(index);
        r.callsign = QString::fromStdString(s.callsign);
        r.city = QString::fromUtf8(s.city->name);
        r.frequency = static_cast<double>(s.frequency);
        r.offset = static_cast<double>(s.offset);
        r.latitude = s.latitude;
        r.longitude = s.longitude;
        // Taken from `active` even where the JSON form would write null for \"operational\".
        r.operational = s.active;
        r.mode = QString::fromStdString(s.mode);
        r.encode = QString::fromStdString(s.encode);
        r.decode = QString::fromStdString(s.decode);
        r.notes = QString::fromStdString(s.description);
        r.isGMRS = false;
        r.pageURL = pagePrefix + id;
        list.push_back(std::move(r));
    }
    return list;
}

// Writes a header and one record for each index. The cells below have to stay in the header's
// column order, because they are appended by position.
QByteArray RepeaterGenerator::gmrsCsv(qsizetype count) const
{
    static constexpr std::array<const char *, 8> kChannels = {"462.550", "462.575", "462.600", "462.625",
                                                              "462.650", "462.675", "462.700", "462.725"};
    // Different spellings of yes and no, and an empty cell, so that a reader of this CSV meets
    // each of them.
    static constexpr std::array<const char *, 6> kOperational = {"1", "0", "yes", "true", "", "TRUE"};
    QByteArray out;
    out.reserve(count * 260 + 128);
    out.append("latitude,longitude,frequency,offset,callsign,city,mode,encode,decode,description,id,url,"
               "operational\n");
    for (qsizetype index = 0; index < count; ++index) {
        // A different multiplier than in amateurSample() gives GMRS records their own draws even
        // under the same seed.
        Random random(m_seed * 0xc2b2ae3d27d4eb4full + static_cast<std::uint64_t>(index));
        const City &city = kCities[static_cast<size_t>(random.below(static_cast<int>(kCities.size())))];
        appendNumber(out, rounded(city.latitude + random.between(-0.6, 0.6), 1e5));
        out.append(',');
        appendNumber(out, rounded(city.longitude + random.between(-0.8, 0.8), 1e5));
        out.append(',');
        out.append(random.pick(kChannels));
        // Includes the separators on both sides; one record in ten or so has an empty offset.
        out.append(random.chance(90) ? ",5," : ",,");
        out.append("WR");
        out.append(letters(random, 2));
        appendNumber(out, static_cast<long long>(100 + random.below(900)));
        out.append(',');
        // The comma between city and region makes appendCsvCell() quote this cell in each record.
        appendCsvCell(out, std::string(city.name) + ", " + city.region);
        out.append(",FM,");
        // About a fifth have no tone, and then the decode cell is empty too. With a tone, the
        // decode cell repeats it in about 70 % of the cases.
        const std::string tone = random.chance(80) ? random.pick(kTones) : "";
        out.append(tone);
        out.append(',');
        out.append(random.chance(70) ? tone : std::string());
        out.append(',');
        std::string description = random.pick(kNotes);
        if (random.chance(50))
            description += std::string(", ") + random.pick(kNotes);
        appendCsvCell(out, description);
        out.append(',');
        // Unique within one CSV, but texts made with different seeds share the same ids.
        appendNumber(out, static_cast<long long>(5000 + index));
        out.append(',');
        if (random.chance(30)) {
            out.append("https://gmrs.example.org/repeaters/");
            appendNumber(out, static_cast<long long>(5000 + index));
        }
        out.append(',');
        out.append(random.pick(kOperational));
        out.append('\n');
    }
    return out;
}

// `bytes` is a target that some shapes miss by a few bytes; wideDataRows can end almost a whole
// row short. It should be well above the length of the fixed text, as the fillers are computed by
// subtracting from it.
QByteArray RepeaterGenerator::hostileCsv(CsvShape shape, qsizetype bytes)
{
    const QByteArray header = "latitude,longitude,frequency\n";
    switch (shape) {
    case CsvShape::emptyCellsWithoutHeader:
        // A single line without a line feed; n commas make n + 1 empty cells.
        return QByteArray(bytes, ',');
    case CsvShape::wideHeader:
        // The commas run straight into the header text, so the named columns come after bytes - 60
        // empty ones, while the data row has three cells.
        return QByteArray(bytes - 60, ',') + header + "40.1,-105.2,462.550\n";
    case CsvShape::wideDataRows: {
        QByteArray out = header;
        // A row is 19 characters, 999,980 commas and a line feed, exactly 1,000,000 bytes. With
        // 3,000,000 bytes two rows fit, because the header takes room as well; below 1,000,030 the
        // header stands alone.
        while (out.size() + 1'000'001 <= bytes)
            out += "40.1,-105.2,462.550" + QByteArray(1'000'000 - 20, ',') + '\n';
        return out;
    }
    case CsvShape::oneHugeCell:
        // The frequency is one number of bytes - 40 digits.
        return header + "40.1,-105.2," + QByteArray(bytes - 40, '4') + '\n';
    case CsvShape::deepQuoting:
        // Inside a quoted cell two quotes stand for one, so the filler is a long run of escaped
        // quotes between the outer pair.
        return header + "40.1,-105.2,\"" + QByteArray(bytes - 42, '"') + "\"\n";
    case CsvShape::emptyLines:
        // The filler makes up the rest after the header, so the result has exactly the wanted
        // size.
        return header + QByteArray(bytes - header.size(), '\n');
    }
    // Reached for a value that the switch does not name. Having no default label lets compilers
    // warn about an enumerator without a case.
    return {};
}
