// Time of one recognition run on a 63x18 picture drawn from the ten synthetic
// 7-column templates, and of one column match inside it.

#include <memory>

#include <benchmark/benchmark.h>

#include "LineScanner.h"
#include "SyntheticDigits.h"

namespace {

class NullSink final : public TProtocolSink {
public:
    void Clear() override {}
    void AddLine(const std::string&) override {}
};

class FrozenClock final : public TClock {
public:
    TTimeOfDay LocalTimeOfDay() override { return {}; }
};

void BM_RecognizeLine(benchmark::State& state)
{
    auto recognizer = std::make_unique<TSymbolRecognizer>();
    LoadSyntheticBase(*recognizer);
    const TPicture picture = DrawDigits("66730565", 2, 7, 63);
    NullSink sink;
    FrozenClock clock;
    for (auto _ : state) {
        TLineResult result = RecognizeLine(*recognizer, picture, 1, sink, clock);
        benchmark::DoNotOptimize(result);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RecognizeLine)->Unit(benchmark::kMicrosecond);

// Template 6 against the window one column to the right of its glyph: a typical
// misaligned comparison of the scan.
void BM_MatchColumn(benchmark::State& state)
{
    auto recognizer = std::make_unique<TSymbolRecognizer>();
    LoadSyntheticBase(*recognizer);
    CaptureWindow(*recognizer, DrawDigits("66730565", 2, 7, 63), 3, 13);
    const TSymbolImage& symbol = recognizer->Templates[6];
    const TSymbolImage& window = recognizer->Window;
    int column = 0;
    for (auto _ : state) {
        TColumnMatch match;
        SetTemplateColumn(match, symbol.Columns[column], symbol.Height);
        SetImageColumn(match, window.Columns[column]);
        benchmark::DoNotOptimize(MatchColumn(match));
        column = column == symbol.Width - 1 ? 0 : column + 1;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MatchColumn);

} // namespace
