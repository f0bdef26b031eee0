#pragma once

// An operator's correction of a wagon's number: who may give one, and what it must be.

#include <string>
#include <string_view>

#include "log/WagonLog.h"

// Whether the given token is the expected one, in a time that depends only on the
// given token's length, so that the answer's timing tells nothing of the expected one.
bool TokensMatch(std::string_view given, std::string_view expected);

// Refuses, as a THttpError, a correction when corrections are off (403: the service
// started without a token) or the Authorization header bears no token or a wrong one (401).
void AuthorizeCorrection(const std::string& authorization, const std::string& token);

// The correction in a request's body, {"number": "58195125", "override": false}, taken
// at `time`. THttpError 400 unless it is that JSON with eight digits; 422 when the
// check digit fails and override is not true.
TCorrection ParseCorrection(const std::string& body, TLogTime time);
