/*
 * Turns what a read found (decoding margin, check digit, peak verdicts) into the words and JSON
 * values of the outputs. The functions share no state and depend on their argument alone. The enum
 * switches have no default label, so a value outside the enum reaches the return after the switch.
 */
#include "cli/ReadReport.h"

#include <cstdio>

#include <nlohmann/json.hpp>

std::string MarginText(double margin)
{
    // A margin too long for the buffer is cut to 31 characters, not written past its end. 12.54
    // gives "12.5".
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", margin);
    return text;
}

nlohmann::json DecoderJson(const TDecoding& decoding)
{
    nlohmann::json positions = nlohmann::json::array();
    // Without a reading the array stays empty, so the JSON holds [] and not the positions Best
    // happens to carry.
    if (!decoding.Best.Text.empty())
        positions = decoding.Best.Positions;
    return {{"best", decoding.Best.Text},
            {"runner_up", decoding.RunnerUp.Text},
            {"unchecked", decoding.Unchecked.Text},
            {"margin", RoundedMeasure(decoding.Margin)},
            {"positions", positions}};
}

const char* CheckDigitWord(TCheckDigit check)
{
    switch (check) {
    case TCheckDigit::Holds: return "check:ok";
    case TCheckDigit::Fails: return "check:fail";
    case TCheckDigit::NotEightDigits: break;
    }
    return "check:-";
}

const char* CheckDigitPhrase(TCheckDigit check)
{
    switch (check) {
    case TCheckDigit::Holds: return "check digit holds";
    case TCheckDigit::Fails: return "check digit fails";
    case TCheckDigit::NotEightDigits: break;
    }
    return "not 8 digits";
}

nlohmann::json CheckDigitJson(TCheckDigit check)
{
    switch (check) {
    case TCheckDigit::Holds: return true;
    case TCheckDigit::Fails: return false;
    case TCheckDigit::NotEightDigits: break;
    }
    return nullptr;
}

const char* RefusalReason(TPickVerdict verdict)
{
    // Decision takes the null pointer as the sign of acceptance, so a refusing verdict must return
    // a text here.
    switch (verdict) {
    case TPickVerdict::Accepted: return nullptr;
    case TPickVerdict::NotCandidate: return "position 0";
    case TPickVerdict::BelowThreshold: return "threshold";
    case TPickVerdict::NotAboveNext: return "next neighbour";
    case TPickVerdict::NotAbovePrevious: return "previous neighbour";
    case TPickVerdict::TooClose: return "spacing";
    case TPickVerdict::GreaterAhead: return "look-ahead";
    }
    return "unknown";
}

std::string Decision(TPickVerdict verdict)
{
    const char* reason = RefusalReason(verdict);
    return reason == nullptr ? "accepted" : reason;
}

nlohmann::json PositionJson(const TPositionReport& position)
{
    return {{"position", position.Position},
            {"confidence", position.Entry.Confidence},
            {"symbol", position.Entry.Symbol},
            {"accepted", position.Verdict == TPickVerdict::Accepted}};
}
