/*
 * Refuses input the log will not keep, by throwing TWagonLogError with a message naming the
 * offending part and, for sizes, both the actual size and the limit. The checks touch no database,
 * so callers run them before opening a transaction. Requested row counts are capped rather than
 * refused.
 */
#include "LogLimits.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace {

void CheckText(const char* what, const std::string& text)
{
    // Counts bytes, not characters: 4096 bytes pass and 4097 are refused.
    if (text.size() > MaxTextBytes)
        throw TWagonLogError(std::string(what) + " is " + std::to_string(text.size()) + " bytes long, over the " +
                             std::to_string(MaxTextBytes) + " the log keeps");
}

} // namespace

void CheckNewWagon(const TNewWagon& wagon)
{
    CheckText("the source", wagon.Source);
    CheckText("the number", wagon.Number);
    CheckText("the first frame's name", wagon.First.Name);
    CheckText("the last frame's name", wagon.Last.Name);
    if (wagon.Candidates.size() > MaxCandidates)
        throw TWagonLogError("the wagon has " + std::to_string(wagon.Candidates.size()) + " candidates, over the " +
                             std::to_string(MaxCandidates) + " the log keeps");
    // The candidate count is checked first, so at most 16 are looked at here.
    for (const TLoggedCandidate& candidate : wagon.Candidates) {
        CheckText("a candidate", candidate.Text);
        // SQLite would keep a NaN as a null.
        if (!std::isfinite(candidate.Weight))
            throw TWagonLogError("a candidate's weight is not a finite number");
    }
    // The limit is 8 << 20, or 8388608 bytes, and a crop of exactly that size passes.
    if (wagon.Crop.size() > MaxCropBytes)
        throw TWagonLogError("the crop is " + std::to_string(wagon.Crop.size()) + " bytes, over the " +
                             std::to_string(MaxCropBytes) + " the log keeps");
}

void CheckCorrection(const TCorrection& correction)
{
    CheckText("the corrected number", correction.Number);
}

void CheckEvent(const TWatchEvent& event)
{
    CheckText("the event's source", event.Source);
    CheckText("the event's kind", event.Kind);
    CheckText("the event's message", event.Message);
}

void CheckQuery(const TWagonQuery& query)
{
    const std::string& prefix = query.NumberPrefix;
    // An empty prefix passes, and List then adds no condition on the number. The plain range
    // comparison depends on no locale and accepts any char value.
    if (!std::all_of(prefix.begin(), prefix.end(), [](char c) { return c >= '0' && c <= '9'; }))
        throw TWagonLogError("a number to look for is digits only");
    CheckText("the number to look for", prefix);
}

std::int64_t ListedLimit(std::size_t requested)
{
    // The minimum is taken before the cast, so a huge count cannot turn negative: 5000 gives 1000,
    // 20 stays 20 and 0 stays 0.
    return static_cast<std::int64_t>(std::min(requested, MaxListed));
}
