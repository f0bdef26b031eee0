#include "LineScanner.h"

#include <algorithm>

#include "Abstr.h"

namespace {

// Entries past the end of the table read as not scanned.
TScanEntry EntryAt(const TScanTable& table, std::int64_t k)
{
    if (k < 0 || k >= static_cast<std::int64_t>(table.size()))
        return TScanEntry{};
    return table[static_cast<std::size_t>(k)];
}

std::int64_t LastPosition(std::int32_t pictureWidth)
{
    return std::int64_t{pictureWidth} - ScanWindowWidth + ScanOverhang;
}

} // namespace

TScanTable MakeScanTable(std::int32_t pictureWidth)
{
    const std::int64_t positions = LastPosition(pictureWidth) + 1;
    return TScanTable(static_cast<std::size_t>(std::max<std::int64_t>(ScanTableSize, positions)));
}

void ScanPicture(TSymbolRecognizer& recognizer, const TPicture& picture, TScanTable& table)
{
    const std::int64_t last = std::min<std::int64_t>(LastPosition(picture.Width()),
                                                      static_cast<std::int64_t>(table.size()) - 1);
    for (std::int32_t p = 0; p <= last; ++p) {
        CaptureWindow(recognizer, picture, p, p + ScanWindowWidth);
        ClassifyWindow(recognizer);
        table[static_cast<std::size_t>(p)] = TScanEntry{GetConfidence(recognizer), GetSymbol(recognizer)};
    }
}

bool HasGreaterAhead(const TScanTable& table, std::int32_t k)
{
    const std::int32_t confidence = EntryAt(table, k).Confidence;
    for (std::int64_t ahead = 1; ahead <= PeakLookAhead; ++ahead)
        if (EntryAt(table, k + ahead).Confidence > confidence)
            return true;
    return false;
}

std::string ProtocolLine(const TScanEntry& entry)
{
    return "Символ = " + std::to_string(entry.Symbol) + " - " + "Точность,% " +
           std::to_string(std::min(entry.Confidence, ConfidenceDisplayCap));
}

std::string PickSymbols(const TScanTable& table, std::int32_t threshold, TProtocolSink& sink)
{
    std::string text;
    bool accepted = false;
    std::int64_t lastAccepted = 0;
    // Position 0 is never a candidate: it is only the left neighbour of position 1.
    for (std::int32_t k = 1;; ++k) {
        const TScanEntry entry = EntryAt(table, k);
        const bool isPeak = entry.Confidence > threshold && entry.Confidence > EntryAt(table, k + 1).Confidence &&
                            entry.Confidence > EntryAt(table, k - 1).Confidence &&
                            (!accepted || k - lastAccepted >= MinPeakSpacing) && !HasGreaterAhead(table, k);
        if (isPeak) {
            text += std::to_string(entry.Symbol);
            accepted = true;
            lastAccepted = k;
            sink.AddLine(ProtocolLine(entry));
        }
        if (entry.Symbol == -1)
            return text;
    }
}

TLineResult RecognizeLine(TSymbolRecognizer& recognizer, const TPicture& picture, std::int32_t threshold,
                          TProtocolSink& sink, TClock& clock)
{
    const TDateTime start = TimeOfDayToDateTime(clock.LocalTimeOfDay());
    TScanTable table = MakeScanTable(picture.Width());
    sink.Clear();
    ScanPicture(recognizer, picture, table);

    TLineResult result;
    result.RecognizedText = PickSymbols(table, threshold, sink);
    const TDateTime end = TimeOfDayToDateTime(clock.LocalTimeOfDay());

    TDateTime elapsed = end - start;
    if (elapsed < 0)
        elapsed += 1;  // the run passed midnight
    result.ElapsedMSec = TimeToMSec(elapsed);
    result.Verdict = result.RecognizedText == TestNumber ? "OK" : "ERROR";
    return result;
}
