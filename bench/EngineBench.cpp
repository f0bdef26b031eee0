// Recognition of one 63x18 picture and one column match, by each matcher side by side
// (the plain reference, the fast path one column pair at a time, and the batched path
// with every window position at once), on the synthetic digits and on the shipped data.

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "SyntheticDigits.h"
#include "engine/FastMatch.h"
#include "engine/LineScanner.h"
#include "platform/BmpFile.h"

namespace {

// The benchmarks' argument is the index into this table.
constexpr TMatcher Matchers[] = {TMatcher::Reference, TMatcher::Fast, TMatcher::Batched, TMatcher::BatchedBaseline};
constexpr std::int64_t MatcherCount = std::size(Matchers);

const char* MatcherLabel(TMatcher matcher)
{
    switch (matcher) {
    case TMatcher::Reference:
        return "reference";
    case TMatcher::Fast:
        return "fast";
    case TMatcher::Batched:
        return "batched";
    case TMatcher::BatchedBaseline:
        return "batched_baseline";
    }
    return "";
}

std::unique_ptr<TSymbolRecognizer> ShippedBase()
{
    auto base = std::make_unique<TSymbolRecognizer>();
    LoadSymbolBase(*base, RAILNUM_DATA_DIR "/baza.dat");
    return base;
}

// The twenty shipped captures, from the source tree's data/.
std::vector<TPicture> ShippedPictures()
{
    std::vector<TPicture> pictures;
    for (int n = 1; n <= 20; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "/cap%03d.bmp", n);
        pictures.push_back(LoadBmpFile(RAILNUM_DATA_DIR + std::string(name)));
    }
    return pictures;
}

void RecognizePictures(benchmark::State& state, const TSymbolRecognizer& base, const std::vector<TPicture>& pictures)
{
    const TMatcher matcher = Matchers[state.range(0)];
    auto recognizer = std::make_unique<TSymbolRecognizer>(base);
    TDiscardedProtocol sink;
    TFixedClock clock;
    std::size_t next = 0;
    for (auto _ : state) {
        TLineResult result = RecognizeLine(*recognizer, pictures[next], ThresholdMin, sink, clock, nullptr, matcher);
        benchmark::DoNotOptimize(result);
        next = (next + 1) % pictures.size();
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel(MatcherLabel(matcher));
}

void BM_RecognizeSynthetic(benchmark::State& state)
{
    auto base = std::make_unique<TSymbolRecognizer>();
    LoadSyntheticBase(*base);
    RecognizePictures(state, *base, {DrawDigits("66730565", 2, 7, 63)});
}
BENCHMARK(BM_RecognizeSynthetic)->DenseRange(0, MatcherCount - 1)->Unit(benchmark::kMicrosecond);

// The twenty shipped captures with the shipped base, in turn.
void BM_RecognizeShipped(benchmark::State& state)
{
    RecognizePictures(state, *ShippedBase(), ShippedPictures());
}
BENCHMARK(BM_RecognizeShipped)->DenseRange(0, MatcherCount - 1)->Unit(benchmark::kMicrosecond);

// The matchers in turn on each shipped capture, so that they share the machine's
// state (clock speed, other load) when their times are compared: the time per picture of
// each, in microseconds, and how many times the reference's each takes.
void BM_RecognizeShippedSideBySide(benchmark::State& state)
{
    const auto base = ShippedBase();
    const std::vector<TPicture> pictures = ShippedPictures();
    TDiscardedProtocol sink;
    TFixedClock clock;
    std::unique_ptr<TSymbolRecognizer> recognizers[MatcherCount];
    for (auto& recognizer : recognizers)
        recognizer = std::make_unique<TSymbolRecognizer>(*base);
    std::chrono::duration<double, std::micro> spent[MatcherCount] = {};
    std::size_t next = 0;
    for (auto _ : state) {
        for (std::int64_t m = 0; m < MatcherCount; ++m) {
            const auto start = std::chrono::steady_clock::now();
            TLineResult result =
                RecognizeLine(*recognizers[m], pictures[next], ThresholdMin, sink, clock, nullptr, Matchers[m]);
            spent[m] += std::chrono::steady_clock::now() - start;
            benchmark::DoNotOptimize(result);
        }
        next = (next + 1) % pictures.size();
    }
    const auto pictureCount = static_cast<double>(state.iterations());
    for (std::int64_t m = 0; m < MatcherCount; ++m)
        state.counters[std::string(MatcherLabel(Matchers[m])) + "_us"] = spent[m].count() / pictureCount;
    state.counters["fast_speedup"] = spent[0] / spent[1];
    state.counters["batched_speedup"] = spent[0] / spent[2];
    state.counters["batched_over_fast"] = spent[1] / spent[2];
}
BENCHMARK(BM_RecognizeShippedSideBySide)->Unit(benchmark::kMicrosecond);

// Every template column against every window column of a shipped capture, as the
// scan meets them, one pair at a time (the batched path has no single pair to match:
// its cost per column match is BM_RecognizeShipped's per picture over 4,130).
void BM_MatchColumn(benchmark::State& state)
{
    const auto recognizer = ShippedBase();
    const TPicture picture = LoadBmpFile(RAILNUM_DATA_DIR "/cap001.bmp");
    std::vector<TColumn> columns;
    for (int x = 0; x < picture.Width(); ++x) {
        TColumn column{};
        for (int y = 0; y < picture.Height(); ++y)
            column[y] = static_cast<std::int32_t>(picture.Pixel(x, y) & 0xFF);
        columns.push_back(column);
    }
    const TMatcher matcher = Matchers[state.range(0)];
    std::size_t column = 0;
    int k = 0;
    int x = 0;
    for (auto _ : state) {
        const TSymbolImage& symbol = recognizer->Templates[k];
        benchmark::DoNotOptimize(MatchColumnWith(matcher, symbol.Columns[x], columns[column], symbol.Height));
        x = (x + 1) % symbol.Width;
        k = x == 0 ? (k + 1) % SymbolCount : k;
        column = (column + 1) % columns.size();
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel(MatcherLabel(matcher));
}
BENCHMARK(BM_MatchColumn)->DenseRange(0, 1);

} // namespace
