#pragma once

// A strip read in the tool's words: the text outputs' words and phrases and the JSON of
// what a read reports (StripRead.h).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "strip/StripRead.h"

// A decoding's margin as the text outputs show it: one decimal ("12.5").
std::string MarginText(double margin);

// The decoding in JSON: best, runner_up, unchecked (texts, "" for none), margin (per
// cent), positions (Best's eight window positions; none without a reading).
nlohmann::json DecoderJson(const TDecoding& decoding);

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
