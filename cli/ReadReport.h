#pragma once

// What a read reports, the same in every output of the tool (recognize's text, JSON and
// CSV, trace's table, JSON and plot): the text, the verdict against the expected number,
// the check digit, and what the peak picking decided at every scanned window position.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "LineScanner.h"

// The check digit of a recognised text; only an eight-digit text has one.
enum class TCheckDigit { NotEightDigits, Holds, Fails };

// One scanned window position and what the peak picking made of it.
struct TPositionReport {
    std::int32_t Position = 0;
    TScanEntry Entry;
    TPickVerdict Verdict = TPickVerdict::NotCandidate;
};

struct TReadReport {
    std::string Text;
    std::string Verdict;  // against the expected number
    TCheckDigit CheckDigit = TCheckDigit::NotEightDigits;
    std::vector<TPositionReport> Positions;  // every scanned position, leftmost first
};

// The report of a run that recognised `text` with the scan in `trace`.
TReadReport ReportRead(const std::string& text, std::string_view expected, const TScanTrace& trace);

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
