#pragma once

// The line scanner: slides a ten-column window across a picture, classifies it at
// every position and joins the digits at the confidence peaks into the text.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Clock.h"
#include "engine/CompSym.h"
#include "engine/Picture.h"

constexpr std::int32_t ScanTableSize = 100;       // entries of a table; more for pictures over 101 columns
constexpr std::int32_t ScanWindowWidth = 10;      // columns of one window
constexpr std::int32_t ScanOverhang = 5;          // columns the last window reaches past the right edge
constexpr std::int32_t MinPeakSpacing = 6;        // least positions from one accepted peak to the next
constexpr std::int32_t PeakLookAhead = 3;         // entries after a candidate that must not beat it
constexpr std::int32_t ConfidenceDisplayCap = 1000;  // largest confidence a protocol line shows
constexpr std::string_view TestNumber = "66730565";  // the number the verdict compares the text with
constexpr std::int32_t ThresholdMin = 1;          // least confidence threshold a run is given
constexpr std::int32_t ThresholdMax = 200;        // greatest: 200, not 100

// What the classifier said at one window position.
struct TScanEntry {
    std::int32_t Confidence = 0;  // >= 0
    std::int32_t Symbol = -1;     // 0..9; -1 for a position not scanned
};

// Indexed by window position (the picture column where the window starts). The
// filled entries form a prefix; every entry after it reads Confidence 0, Symbol -1.
using TScanTable = std::vector<TScanEntry>;

// Receives the protocol lines of a run.
class TProtocolSink {
public:
    virtual ~TProtocolSink() = default;
    virtual void Clear() = 0;                          // once per run, before the scan
    virtual void AddLine(const std::string& line) = 0; // once per accepted position, left to right
};

// What the peak picking decided at a position, by the first test that failed.
enum class TPickVerdict {
    NotCandidate,      // position 0, only the left neighbour of position 1
    Accepted,
    BelowThreshold,    // confidence not above the threshold
    NotAboveNext,      // not above the next position's
    NotAbovePrevious,  // not above the previous position's
    TooClose,          // fewer than MinPeakSpacing positions after the last accepted one
    GreaterAhead,      // a greater confidence within PeakLookAhead positions after it
};

// A run's inside, for tools that show it: the scan table, and the verdict on every
// position the picking examined (0 up to and including the first unfilled entry).
struct TScanTrace {
    TScanTable Table;
    std::vector<TPickVerdict> Verdicts;
};

// A receiver for runs whose protocol nobody reads (tools, benchmarks, tests).
class TDiscardedProtocol final : public TProtocolSink {
public:
    void Clear() override {}
    void AddLine(const std::string&) override {}
};

struct TLineResult {
    std::string RecognizedText;  // accepted digits, leftmost first
    std::string Verdict;         // VerdictAgainst(RecognizedText, TestNumber)
    std::int32_t ElapsedMSec = 0;  // 0..86,399,999, across midnight too
};

// The verdict on a recognised text: "OK" when it is the expected number, else "ERROR".
std::string VerdictAgainst(std::string_view text, std::string_view expected);

// One run: reads the clock, scans, picks the peaks, reads the clock again. The
// workspace's window and classification are overwritten. A trace, when given,
// receives the run's table and verdicts after the second clock reading.
TLineResult RecognizeLine(TSymbolRecognizer& recognizer, const TPicture& picture, std::int32_t threshold,
                          TProtocolSink& sink, TClock& clock, TScanTrace* trace = nullptr,
                          TMatcher matcher = TMatcher::Batched);

// The window positions a scan of a picture of this width fills: 0 .. Width - 5, so
// that the last window reaches ScanOverhang columns past the right edge; none for a
// picture under 5 columns.
std::int32_t ScanPositions(std::int32_t pictureWidth);

// A fresh table for a picture of the given width: at least ScanTableSize entries and
// one for every window position, all Confidence 0, Symbol -1.
TScanTable MakeScanTable(std::int32_t pictureWidth);

// Fills entry p for every window position p = 0 .. Width - 5 that the table holds, and
// leaves the workspace as capturing and classifying each position in turn does, whatever
// the matcher (Batched classifies every position at once).
void ScanPicture(TSymbolRecognizer& recognizer, const TPicture& picture, TScanTable& table,
                 TMatcher matcher = TMatcher::Batched);

// The ten template distances at every window position p = 0 .. ScanPositions(Width) - 1,
// element p for position p: what ScanPicture's classifications rate. The workspace is
// left as ScanPicture leaves it.
using TDistanceTable = std::vector<TTemplateDistances>;
TDistanceTable ScanDistances(TSymbolRecognizer& recognizer, const TPicture& picture,
                             TMatcher matcher = TMatcher::Batched);

// The table ScanPicture fills for a picture of this width, from its distances.
TScanTable ScanTableOf(const TDistanceTable& distances, std::int32_t pictureWidth);

// Accepts the positions from 1 on whose confidence is a clear peak above the
// threshold, sends a protocol line for each and returns their digits. Verdicts, when
// given, receive the decision on every position examined.
std::string PickSymbols(const TScanTable& table, std::int32_t threshold, TProtocolSink& sink,
                        std::vector<TPickVerdict>* verdicts = nullptr);

// Whether one of the PeakLookAhead entries after k has a greater confidence than k.
bool HasGreaterAhead(const TScanTable& table, std::int32_t k);

// The protocol line of an accepted position.
std::string ProtocolLine(const TScanEntry& entry);
