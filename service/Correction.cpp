/*
 * Vets a correction request in two steps, first the caller's token, then the JSON body. Each
 * refusal is thrown as a THttpError carrying its HTTP status, so a plain return means the step
 * passed. The steps share no state, and ParseCorrection checks no token: callers must run
 * AuthorizeCorrection themselves.
 */
#include "Correction.h"

#include <nlohmann/json.hpp>

#include "HttpError.h"
#include "engine/WagonNumber.h"

bool TokensMatch(std::string_view given, std::string_view expected)
{
    // Also keeps the modulo below from dividing by zero.
    if (expected.empty())
        return false;
    unsigned char difference = given.size() == expected.size() ? 0 : 1;
    // Bits are only ever added, so a length mismatch stays recorded: "abc" against "ab" starts at
    // 1, and index 2 wraps to 0.
    for (std::size_t i = 0; i < given.size(); ++i)
        difference |= static_cast<unsigned char>(given[i] ^ expected[i % expected.size()]);
    return difference == 0;
}

void AuthorizeCorrection(const std::string& authorization, const std::string& token)
{
    if (token.empty())
        throw THttpError(403, "corrections are off: the service was started without a token");
    constexpr std::string_view Scheme = "Bearer ";
    // A header shorter than the scheme fails here, so substr below starts within the text.
    if (authorization.compare(0, Scheme.size(), Scheme) != 0)
        throw THttpError(401, "a correction needs the header Authorization: Bearer TOKEN");
    if (!TokensMatch(std::string_view(authorization).substr(Scheme.size()), token))
        throw THttpError(401, "the token is wrong");
}

TCorrection ParseCorrection(const std::string& body, TLogTime time)
{
    // With exceptions off, malformed JSON comes back as a discarded value and is answered with
    // 400.
    const nlohmann::json json = nlohmann::json::parse(body, nullptr, false);
    if (json.is_discarded() || !json.is_object())
        throw THttpError(400, "the body must be a JSON object: {\"number\": \"58195125\", \"override\": false}");
    const auto number = json.find("number");
    if (number == json.end() || !number->is_string())
        throw THttpError(400, "number must be a text of " + std::to_string(WagonNumberDigits) + " digits");
    TCorrection correction;
    correction.Number = number->get<std::string>();
    correction.Time = time;
    if (correction.Number.size() != WagonNumberDigits || !IsDecimalDigits(correction.Number))
        throw THttpError(400, "number must be " + std::to_string(WagonNumberDigits) + " digits");
    // Numbers or strings, such as 1 or "true", are refused, not converted.
    if (const auto override = json.find("override"); override != json.end()) {
        if (!override->is_boolean())
            throw THttpError(400, "override must be true or false");
        correction.Override = override->get<bool>();
    }
    if (!correction.Override && !HasValidCheckDigit(correction.Number))
        throw THttpError(422, "the check digit of " + correction.Number + " fails; send override: true to keep it anyway");
    return correction;
}
