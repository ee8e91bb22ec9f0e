#include "sources/LowerCaseMemo.h"
#include "sources/RepeaterSourcesMerge.h"
#include "support/BenchMain.h"
#include "support/RepeaterGenerator.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <type_traits>
#include <vector>

namespace {

constexpr qsizetype kRepeaters = 100'000;
constexpr qsizetype kCopies = 10'000;

// What the store hands over: the directory, then custom sources of which every ninth
// record repeats an earlier one (callsign written in another case, another id).
const MacRepeaterList &mergeInput()
{
    static const MacRepeaterList input = [] {
        MacRepeaterList list = RepeaterGenerator(7).amateurRepeaters(kRepeaters - kCopies);
        list.reserve(kRepeaters);
        for (qsizetype i = 0; i < kCopies; ++i) {
            MacRepeater copy = list[(i * 7919) % (kRepeaters - kCopies)];
            copy.id = QStringLiteral("custom-6F9619FF-8B86-D011-B42D-00C04FC964FF::") + QString::number(i);
            copy.callsign = copy.callsign.toLower();
            copy.pageURL.clear();
            list.append(std::move(copy));
        }
        return list;
    }();
    return input;
}

// The plain form SiteSet is measured against: the same open-addressed table of hashes,
// but it owns a site built for every repeater (no members tagged as references to the
// repeaters) and nothing is fetched ahead.
class PlainSiteSet
{
public:
    void reserve(qsizetype count)
    {
        m_sites.reserve(size_t(count));
        m_hashes.reserve(size_t(count));
        size_t slotCount = 16;
        while (slotCount < size_t(count) * 2)
            slotCount *= 2;
        if (slotCount > m_slots.size())
            rehash(slotCount);
    }

    bool insert(RepeaterSourcesMerge::Site site)
    {
        const quint64 hash = qHash(site, kSeed);
        const size_t mask = m_slots.size() - 1;
        size_t slot = size_t(hash) & mask;
        for (; m_slots[slot] != 0; slot = (slot + 1) & mask) {
            const quint64 value = m_slots[slot];
            if ((value ^ hash) >> 32 == 0 && m_sites[(value & 0xFFFFFFFFu) - 1] == site)
                return false;
        }
        m_slots[slot] = slotValue(hash, m_sites.size());
        m_sites.push_back(std::move(site));
        m_hashes.push_back(hash);
        if (m_sites.size() * 2 > m_slots.size())
            rehash(m_slots.size() * 2);
        return true;
    }

private:
    static constexpr size_t kSeed = 0x243F6A8885A308D3ull;

    static quint64 slotValue(quint64 hash, size_t index) { return (hash & 0xFFFFFFFF00000000ull) | quint64(index + 1); }

    void rehash(size_t slotCount)
    {
        m_slots.assign(slotCount, 0);
        const size_t mask = slotCount - 1;
        for (size_t index = 0; index < m_hashes.size(); ++index) {
            size_t slot = size_t(m_hashes[index]) & mask;
            while (m_slots[slot] != 0)
                slot = (slot + 1) & mask;
            m_slots[slot] = slotValue(m_hashes[index], index);
        }
    }

    std::vector<RepeaterSourcesMerge::Site> m_sites;
    std::vector<quint64> m_hashes;
    std::vector<quint64> m_slots; // 0 when free, else the hash's upper half and the site's index + 1
};

MacRepeaterList plainUniqueRepeaters(const MacRepeaterList &repeaters, PlainSiteSet &seen)
{
    seen.reserve(repeaters.size());
    SiteText::LowerCaseMemo modes;
    std::vector<bool> isNew(size_t(repeaters.size()));
    qsizetype kept = 0;
    for (qsizetype i = 0; i < repeaters.size(); ++i) {
        const MacRepeater &repeater = repeaters[i];
        isNew[size_t(i)] = seen.insert(RepeaterSourcesMerge::Site::of(repeater, modes.lowerCase(repeater.mode)));
        kept += isNew[size_t(i)] ? 1 : 0;
    }
    if (kept == repeaters.size())
        return repeaters;
    MacRepeaterList unique;
    unique.reserve(kept);
    for (qsizetype i = 0; i < repeaters.size(); ++i) {
        if (isNew[size_t(i)])
            unique.append(repeaters[i]);
    }
    return unique;
}

// With `freeResult` off, the result and the set of each round are freed outside the timed
// region, so that the figure is the merge alone.
template <typename Set> void uniqueRepeaters(benchmark::State &state, bool freeResult)
{
    const MacRepeaterList &input = mergeInput();
    qsizetype kept = 0;
    for (auto _ : state) {
        auto seen = std::make_unique<Set>();
        std::unique_ptr<MacRepeaterList> unique;
        if constexpr (std::is_same_v<Set, PlainSiteSet>)
            unique = std::make_unique<MacRepeaterList>(plainUniqueRepeaters(input, *seen));
        else
            unique = std::make_unique<MacRepeaterList>(RepeaterSourcesMerge::uniqueRepeaters(input, *seen));
        kept = unique->size();
        benchmark::DoNotOptimize(unique->constData());
        if (!freeResult)
            state.PauseTiming();
        unique.reset();
        seen.reset();
        if (!freeResult)
            state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * input.size());
    state.counters["kept"] = double(kept);
}

void uniqueRepeatersBench(benchmark::State &state)
{
    uniqueRepeaters<RepeaterSourcesMerge::SiteSet>(state, false);
}

void uniqueRepeatersAndFreeBench(benchmark::State &state)
{
    uniqueRepeaters<RepeaterSourcesMerge::SiteSet>(state, true);
}

// Target: 100,000 repeaters within 20 ms (the merge runs on a worker). SiteSet's
// references to kept repeaters and its fetching ahead stay only while the plain form misses it.
void uniqueRepeatersPlainSiteSetBench(benchmark::State &state)
{
    uniqueRepeaters<PlainSiteSet>(state, false);
}

void uniqueRepeatersQSetBench(benchmark::State &state)
{
    uniqueRepeaters<QSet<RepeaterSourcesMerge::Site>>(state, false);
}

// The common case of a list without copies: nothing is dropped and nothing copied.
void uniqueRepeatersNoCopiesBench(benchmark::State &state)
{
    const MacRepeaterList input = mergeInput().first(kRepeaters - kCopies);
    for (auto _ : state) {
        auto seen = std::make_unique<RepeaterSourcesMerge::SiteSet>();
        auto unique = std::make_unique<MacRepeaterList>(RepeaterSourcesMerge::uniqueRepeaters(input, *seen));
        benchmark::DoNotOptimize(unique->constData());
        state.PauseTiming();
        unique.reset();
        seen.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * input.size());
}

} // namespace

BENCHMARK(uniqueRepeatersBench)->Unit(benchmark::kMillisecond);
BENCHMARK(uniqueRepeatersAndFreeBench)->Unit(benchmark::kMillisecond);
BENCHMARK(uniqueRepeatersPlainSiteSetBench)->Unit(benchmark::kMillisecond);
BENCHMARK(uniqueRepeatersQSetBench)->Unit(benchmark::kMillisecond);
BENCHMARK(uniqueRepeatersNoCopiesBench)->Unit(benchmark::kMillisecond);
VANTORO_BENCHMARK_MAIN()
