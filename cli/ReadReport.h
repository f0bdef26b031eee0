#pragma once

// What a read reports, the same in every output of the tool (recognize's text, JSON and
// CSV, trace's table, JSON and plot) and in the library's: the text, the verdict against
// the expected number, the check digit, what the peak picking decided at every scanned
// window position, and what the decoder read; and recognize's reading of a picture.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "LineScanner.h"
#include "NumberDecoder.h"

// The check digit of a recognised text; only an eight-digit text has one.
enum class TCheckDigit { NotEightDigits, Holds, Fails };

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

// A decoding's margin as the text outputs show it: one decimal ("12.5").
std::string MarginText(double margin);

// The decoding in JSON: best, runner_up, unchecked (texts, "" for none), margin (per
// cent), positions (Best's eight window positions; none without a reading).
nlohmann::json DecoderJson(const TDecoding& decoding);

TCheckDigit CheckDigitOf(std::string_view text);

// The check digit in recognize's text: "check:ok", "check:fail", "check:-".
const char* CheckDigitWord(TCheckDigit check);

// The check digit in trace's words: "check digit holds", "check digit fails", "not 8 digits".
const char* CheckDigitPhrase(TCheckDigit check);

// The check digit in JSON: true, false, null.
nlohmann::json CheckDigitJson(TCheckDigit check);

// Why a position was not taken ("threshold", "spacing", ...); nullptr for an accepted one.
const char* RefusalReason(TPickVerdict verdict);

// "accepted", or why not.
std::string Decision(TPickVerdict verdict);

// A position in JSON: position, confidence, symbol, accepted.
nlohmann::json PositionJson(const TPositionReport& position);
