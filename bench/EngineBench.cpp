// Recognition of one 63x18 picture and one column match, each by the fast path and by
// the plain reference side by side, on the synthetic digits and on the shipped data.

#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include "BmpFile.h"
#include "FastMatch.h"
#include "LineScanner.h"
#include "SyntheticDigits.h"

namespace {

enum Path { Fast, Reference };

void RecognizePictures(benchmark::State& state, const TSymbolRecognizer& base, const std::vector<TPicture>& pictures)
{
    const TMatcher matcher = state.range(0) == Reference ? TMatcher::Reference : TMatcher::Fast;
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
    state.SetLabel(state.range(0) == Reference ? "reference" : "fast");
}

void BM_RecognizeSynthetic(benchmark::State& state)
{
    auto base = std::make_unique<TSymbolRecognizer>();
    LoadSyntheticBase(*base);
    RecognizePictures(state, *base, {DrawDigits("66730565", 2, 7, 63)});
}
BENCHMARK(BM_RecognizeSynthetic)->Arg(Reference)->Arg(Fast)->Unit(benchmark::kMicrosecond);

// The twenty shipped captures with the shipped base, from the source tree's data/.
void BM_RecognizeShipped(benchmark::State& state)
{
    auto base = std::make_unique<TSymbolRecognizer>();
    LoadSymbolBase(*base, RAILNUM_DATA_DIR "/baza.dat");
    std::vector<TPicture> pictures;
    for (int n = 1; n <= 20; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "/cap%03d.bmp", n);
        pictures.push_back(LoadBmpFile(RAILNUM_DATA_DIR + std::string(name)));
    }
    RecognizePictures(state, *base, pictures);
}
BENCHMARK(BM_RecognizeShipped)->Arg(Reference)->Arg(Fast)->Unit(benchmark::kMicrosecond);

// Every template column against every window column of a shipped capture, as the
// scan meets them.
void BM_MatchColumn(benchmark::State& state)
{
    auto recognizer = std::make_unique<TSymbolRecognizer>();
    LoadSymbolBase(*recognizer, RAILNUM_DATA_DIR "/baza.dat");
    const TPicture picture = LoadBmpFile(RAILNUM_DATA_DIR "/cap001.bmp");
    std::vector<TColumn> columns;
    for (int x = 0; x < picture.Width(); ++x) {
        TColumn column{};
        for (int y = 0; y < picture.Height(); ++y)
            column[y] = static_cast<std::int32_t>(picture.Pixel(x, y) & 0xFF);
        columns.push_back(column);
    }
    const auto match = state.range(0) == Reference ? &MatchColumnReference : &MatchColumnFast;
    std::size_t column = 0;
    int k = 0;
    int x = 0;
    for (auto _ : state) {
        const TSymbolImage& symbol = recognizer->Templates[k];
        benchmark::DoNotOptimize(match(symbol.Columns[x], columns[column], symbol.Height));
        x = (x + 1) % symbol.Width;
        k = x == 0 ? (k + 1) % SymbolCount : k;
        column = (column + 1) % columns.size();
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel(state.range(0) == Reference ? "reference" : "fast");
}
BENCHMARK(BM_MatchColumn)->Arg(Reference)->Arg(Fast);

} // namespace
