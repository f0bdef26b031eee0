/*
 * Reads a line of symbols from a picture by classifying a fixed-width window at successive
 * horizontal positions and turning peaks of confidence into text. RecognizeLine drives this: it
 * makes the table, has ScanPicture fill one entry per position, and passes it to PickSymbols,
 * which walks left to right and sends a protocol line to the sink for each accepted peak.
 * ScanDistances and ScanTableOf build such a table in two steps, with the distances available in
 * between.
 */
#include "engine/LineScanner.h"

#include <algorithm>
#include <utility>

#include "BatchedScan.h"
#include "engine/Abstr.h"

namespace {

// Entries past the end of the table read as not scanned.
TScanEntry EntryAt(const TScanTable& table, std::int64_t k)
{
    if (k < 0 || k >= static_cast<std::int64_t>(table.size()))
        return TScanEntry{};
    return table[static_cast<std::size_t>(k)];
}

} // namespace

std::int32_t ScanPositions(std::int32_t pictureWidth)
{
    // The last window may hang over the right edge by ScanOverhang. A picture exactly
    // ScanWindowWidth - ScanOverhang wide gives last = 0, so one position; a narrower one gives
    // none.
    const std::int64_t last = std::int64_t{pictureWidth} - ScanWindowWidth + ScanOverhang;
    return static_cast<std::int32_t>(std::max<std::int64_t>(0, last + 1));
}

TScanTable MakeScanTable(std::int32_t pictureWidth)
{
    // A narrow picture still gets ScanTableSize entries, and those past its last position keep
    // their default value.
    return TScanTable(static_cast<std::size_t>(std::max(ScanTableSize, ScanPositions(pictureWidth))));
}

void ScanPicture(TSymbolRecognizer& recognizer, const TPicture& picture, TScanTable& table, TMatcher matcher)
{
    // The caller's table may be shorter than the picture needs, so the smaller size limits the
    // scan.
    const auto positions = static_cast<std::int32_t>(
        std::min<std::int64_t>(ScanPositions(picture.Width()), static_cast<std::int64_t>(table.size())));
    if (matcher == TMatcher::Batched || matcher == TMatcher::BatchedBaseline) {
        const std::vector<TClassification> classifications = ClassifyWindowsAtOnce(
            recognizer, picture, ScanWindowWidth, positions, matcher == TMatcher::BatchedBaseline);
        for (std::int32_t p = 0; p < positions; ++p) {
            const TClassification& at = classifications[static_cast<std::size_t>(p)];
            table[static_cast<std::size_t>(p)] = TScanEntry{at.Confidence, at.Symbol};
        }
        return;
    }
    for (std::int32_t p = 0; p < positions; ++p) {
        CaptureWindow(recognizer, picture, p, p + ScanWindowWidth);
        ClassifyWindow(recognizer, matcher);
        table[static_cast<std::size_t>(p)] = TScanEntry{GetConfidence(recognizer), GetSymbol(recognizer)};
    }
}

TDistanceTable ScanDistances(TSymbolRecognizer& recognizer, const TPicture& picture, TMatcher matcher)
{
    const std::int32_t positions = ScanPositions(picture.Width());
    if (matcher == TMatcher::Batched || matcher == TMatcher::BatchedBaseline)
        return WindowDistancesAtOnce(recognizer, picture, ScanWindowWidth, positions,
                                     matcher == TMatcher::BatchedBaseline);
    TDistanceTable distances;
    for (std::int32_t p = 0; p < positions; ++p) {
        CaptureWindow(recognizer, picture, p, p + ScanWindowWidth);
        distances.push_back(WindowDistances(recognizer, matcher));
    }
    // The loop above only collects distances, so the last window is classified here to leave its
    // symbol and confidence in the recognizer.
    if (!distances.empty()) {
        const TClassification last = ClassifyDistances(distances.back().Of);
        recognizer.BestSymbol = last.Symbol;
        recognizer.Confidence = last.Confidence;
    }
    return distances;
}

TScanTable ScanTableOf(const TDistanceTable& distances, std::int32_t pictureWidth)
{
    TScanTable table = MakeScanTable(pictureWidth);
    for (std::size_t p = 0; p < distances.size() && p < table.size(); ++p) {
        const TClassification at = ClassifyDistances(distances[p].Of);
        table[p] = TScanEntry{at.Confidence, at.Symbol};
    }
    return table;
}

// Only a strictly greater confidence counts, so an equal one further ahead does not reject the
// peak at k.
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
    // The cap applies to the printed confidence alone; the table keeps the full value.
    return "Символ = " + std::to_string(entry.Symbol) + " - " + "Точность,% " +
           std::to_string(std::min(entry.Confidence, ConfidenceDisplayCap));
}

std::string PickSymbols(const TScanTable& table, std::int32_t threshold, TProtocolSink& sink,
                        std::vector<TPickVerdict>* verdicts)
{
    std::string text;
    bool accepted = false;
    std::int64_t lastAccepted = 0;
    // The entry for position 0 makes each verdict's index equal its position in the table.
    if (verdicts != nullptr)
        verdicts->assign(1, TPickVerdict::NotCandidate);
    // Position 0 is never a candidate: it is only the left neighbour of position 1.
    for (std::int32_t k = 1;; ++k) {
        const TScanEntry entry = EntryAt(table, k);
        TPickVerdict verdict = TPickVerdict::Accepted;
        // The first test that fails names the verdict. Equality also rejects: with confidences 80,
        // 90, 90, 70 the first 90 is not above the next and the second is not above the previous,
        // so neither is accepted.
        if (entry.Confidence <= threshold)
            verdict = TPickVerdict::BelowThreshold;
        else if (entry.Confidence <= EntryAt(table, k + 1).Confidence)
            verdict = TPickVerdict::NotAboveNext;
        else if (entry.Confidence <= EntryAt(table, k - 1).Confidence)
            verdict = TPickVerdict::NotAbovePrevious;
        else if (accepted && k - lastAccepted < MinPeakSpacing)
            verdict = TPickVerdict::TooClose;
        else if (HasGreaterAhead(table, k))
            verdict = TPickVerdict::GreaterAhead;

        if (verdict == TPickVerdict::Accepted) {
            text += std::to_string(entry.Symbol);
            // Spacing is measured from accepted peaks only: a rejected one does not move
            // lastAccepted, and the first peak has no spacing to keep.
            accepted = true;
            lastAccepted = k;
            sink.AddLine(ProtocolLine(entry));
        }
        if (verdicts != nullptr)
            verdicts->push_back(verdict);
        // Symbol -1 ends the walk, but only after that entry has been judged and its verdict
        // recorded.
        if (entry.Symbol == -1)
            return text;
    }
}

std::string VerdictAgainst(std::string_view text, std::string_view expected)
{
    return text == expected ? "OK" : "ERROR";
}

TLineResult RecognizeLine(TSymbolRecognizer& recognizer, const TPicture& picture, std::int32_t threshold,
                          TProtocolSink& sink, TClock& clock, TScanTrace* trace, TMatcher matcher)
{
    const TDateTime start = TimeOfDayToDateTime(clock.LocalTimeOfDay());
    TScanTable table = MakeScanTable(picture.Width());
    sink.Clear();
    ScanPicture(recognizer, picture, table, matcher);

    TLineResult result;
    std::vector<TPickVerdict> verdicts;
    result.RecognizedText = PickSymbols(table, threshold, sink, trace != nullptr ? &verdicts : nullptr);
    // The second clock reading follows the picking, so the elapsed time covers making the table,
    // scanning and choosing symbols.
    const TDateTime end = TimeOfDayToDateTime(clock.LocalTimeOfDay());

    result.ElapsedMSec = ElapsedMSec(start, end);
    result.Verdict = VerdictAgainst(result.RecognizedText, TestNumber);
    if (trace != nullptr) {
        // The table can be moved out only now, since PickSymbols has finished reading it.
        trace->Table = std::move(table);
        trace->Verdicts = std::move(verdicts);
    }
    return result;
}
