// The number decoder on the template distances of the twenty shipped captures, scanned
// with the shipped base: the time of one DecodeNumber, as the frame reader calls it for
// every strip it cuts.

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "decoder/NumberDecoder.h"
#include "engine/LineScanner.h"
#include "platform/BmpFile.h"

namespace {

std::vector<TDistanceTable> ShippedDistanceTables()
{
    auto recognizer = std::make_unique<TSymbolRecognizer>();
    LoadSymbolBase(*recognizer, RAILNUM_DATA_DIR "/baza.dat");
    std::vector<TDistanceTable> tables;
    for (int n = 1; n <= 20; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "/cap%03d.bmp", n);
        tables.push_back(ScanDistances(*recognizer, LoadBmpFile(RAILNUM_DATA_DIR + std::string(name))));
    }
    return tables;
}

// The captures in turn, so that no one table's branches are learnt by heart.
void BM_DecodeShipped(benchmark::State& state)
{
    const std::vector<TDistanceTable> tables = ShippedDistanceTables();
    std::size_t next = 0;
    for (auto _ : state) {
        TDecoding decoding = DecodeNumber(tables[next]);
        benchmark::DoNotOptimize(decoding);
        next = (next + 1) % tables.size();
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel(std::to_string(tables.front().size()) + " positions a strip");
}
BENCHMARK(BM_DecodeShipped)->Unit(benchmark::kMicrosecond);

} // namespace
