#include "ReadReport.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "WagonNumber.h"

TReadReport ReportRead(const std::string& text, std::string_view expected, const TScanTrace& trace)
{
    TReadReport report;
    report.Text = text;
    report.Verdict = VerdictAgainst(text, expected);
    report.CheckDigit = CheckDigitOf(text);
    // The scanned entries form a prefix of the table; the picking examined each of them.
    for (std::size_t k = 0; k < trace.Table.size() && k < trace.Verdicts.size() && trace.Table[k].Symbol != -1; ++k)
        report.Positions.push_back({static_cast<std::int32_t>(k), trace.Table[k], trace.Verdicts[k]});
    return report;
}

TCheckDigit CheckDigitOf(std::string_view text)
{
    const bool eightDigits =
        text.size() == 8 && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (!eightDigits)
        return TCheckDigit::NotEightDigits;
    return HasValidCheckDigit(text) ? TCheckDigit::Holds : TCheckDigit::Fails;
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
