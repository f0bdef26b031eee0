#pragma once

// A strip read by the exact engine as every output reports it (the tool's text, JSON
// and CSV, trace's table and plot, the library's records): the text, the verdict
// against the expected number, the check digit, what the peak picking decided at every
// scanned window position, and what the decoder read.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "decoder/NumberDecoder.h"
#include "engine/LineScanner.h"
#include "engine/WagonNumber.h"

// One scanned window position and what the peak picking made of it.
struct TPositionReport {
    std::int32_t Position = 0;
    TScanEntry Entry;
    TPickVerdict Verdict = TPickVerdict::NotCandidate;
    std::int32_t Decoded = -1;  // the digit the decoder placed here; -1 for none
};

struct TReadReport {
    std::string Text;
    std::string Verdict;  // against the expected number
    TCheckDigit CheckDigit = TCheckDigit::NotEightDigits;
    std::vector<TPositionReport> Positions;  // every scanned position, leftmost first
};

// The report of a run that recognised `text` with the scan in `trace`.
TReadReport ReportRead(const std::string& text, std::string_view expected, const TScanTrace& trace);

// How a picture's digits are told from its scan (recognize's --decoder): the peak
// picking of the window, each digit at a confidence peak (pick), or the decoder's
// fittest eight digits whose check digit holds (best).
enum class TPicking { Peaks, Decoder };

// A strip picture as `railnum recognize` reads it.
struct TPictureRecognition {
    TReadReport Read;
    std::vector<std::string> Protocol;  // the window's protocol lines, or the decoder's for its digits
    std::int32_t ElapsedMSec = 0;       // the scan and the picking or decoding
    std::optional<TDecoding> Decoding;  // what the decoder read, when it told the digits
};

// The window keeps the rows of the pictures it read: a workspace freshly copied from the
// loaded base reads each picture as it reads it alone.
TPictureRecognition RecognizePicture(TSymbolRecognizer& workspace, const TPicture& picture, std::int32_t threshold,
                                     std::string_view expected, TPicking picking);

// The peak picking of a scan given as its template distances: what RecognizeLine picks
// from the same scan, and the trace of its decisions.
struct TPeakPicking {
    std::string Text;
    TScanTrace Trace;
};
TPeakPicking PickPeaks(const TDistanceTable& distances, std::int32_t pictureWidth, std::int32_t threshold);

// Marks the positions where the decoder placed Best's digits.
void MarkDecoded(TReadReport& report, const TDecoding& decoding);

// Per cent by which the digit's template distance beats the nearest of the other nine
// at a position, as ComputeConfidence rates it; 0 when another is as near or nearer.
std::int32_t DigitConfidence(const TTemplateDistances& at, std::int32_t digit);

// Each digit of the decoder's Best with its DigitConfidence at its position, leftmost
// first: the entries of the decoder's protocol lines. None when there is no reading.
std::vector<TScanEntry> DecodedEntries(const TDecoding& decoding, const TDistanceTable& distances);

// A measure as the JSON outputs give it: two decimals, more would only show noise; 0
// rather than -0 for a value that rounds to nothing.
double RoundedMeasure(double value);
