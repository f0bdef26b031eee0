// A template base from arbitrary bytes, then a recognition run on a shipped capture.
// The first byte also gives the threshold, 1..200.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "engine/CompSym.h"
#include "engine/LineScanner.h"
#include "platform/BmpFile.h"

namespace {

// Loaded on the first call and shared by all later runs, which only read it.
const TPicture& Fixture()
{
    static const TPicture picture = LoadBmpFile(RAILNUM_FIXTURE_BMP);
    return picture;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Loading here keeps the cost of the file out of the first input's run.
    Fixture();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // A first byte of 255 gives 1 + 55 = 56; an empty input has no byte to read and takes 50.
    const std::int32_t threshold = size > 0 ? 1 + data[0] % 200 : 50;
    auto recognizer = std::make_unique<TSymbolRecognizer>();
    LoadSymbolBase(*recognizer, data, size);
    TDiscardedProtocol sink;
    TFixedClock clock({12, 0, 0, 0});
    TScanTrace trace;
    const TLineResult result = RecognizeLine(*recognizer, Fixture(), threshold, sink, clock, &trace);
    for (char c : result.RecognizedText)
        if (c < '0' || c > '9')
            std::abort();
    // Beside the digits 0..9 an entry may hold the symbol -1.
    for (const TScanEntry& entry : trace.Table)
        if (entry.Confidence < 0 || entry.Symbol < -1 || entry.Symbol > 9)
            std::abort();
    return 0;
}
