/*
 * Turns the query parameters of the wagon list and of the event stream into checked values, and a
 * list query back into a path. A bad parameter is thrown as THttpError with status 400, while a
 * bad wagon id comes back as none. For the list's filters an empty value is the same as none
 * given, but before, limit and after must hold a number once they are named.
 */
#include "WagonQueryParams.h"

#include <charconv>
#include <initializer_list>
#include <string_view>

#include "HttpError.h"
#include "IsoTime.h"
#include "WagonJson.h"
#include "engine/WagonNumber.h"

namespace {

constexpr std::size_t MaxPageSize = 1000;
// 9999-12-31T23:59:59Z: the last second ISO 8601 dates here can name.
constexpr std::int64_t LastUnixSecond = 253402300799;

// Only the parameters a path knows, each once: a misspelt filter must not quietly
// list everything.
void RefuseUnknown(const TQueryParams& params, std::initializer_list<std::string_view> known)
{
    // upper_bound moves on to the next different name, so a repeated name is looked at once and
    // count finds its repeats.
    for (auto it = params.begin(); it != params.end(); it = params.upper_bound(it->first)) {
        bool isKnown = false;
        for (std::string_view name : known)
            isKnown = isKnown || it->first == name;
        if (!isKnown)
            throw THttpError(400, "unknown parameter '" + it->first + "'");
        if (params.count(it->first) > 1)
            throw THttpError(400, "parameter '" + it->first + "' given more than once");
    }
}

// An absent parameter and an empty one both give empty text; callers that must tell them apart ask
// count as well.
std::string ValueOf(const TQueryParams& params, const std::string& name)
{
    const auto it = params.find(name);
    return it == params.end() ? std::string() : it->second;
}

// A whole number of at least 0, digits only; none when it is not one or does not fit.
std::optional<std::int64_t> ParseCount(std::string_view text)
{
    // from_chars alone would take a leading minus, so the digits are tested first. It does report
    // a number too large for int64, which gives none here.
    if (text.empty() || !IsDecimalDigits(text))
        return std::nullopt;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

TLogTime ParseSince(const std::string& text)
{
    // Digits alone are Unix seconds: 1000 gives 1000000 ms. The bound also keeps the
    // multiplication from overflowing; a larger number falls through to the ISO parser, which
    // refuses it for want of dashes.
    if (const std::optional<std::int64_t> seconds = ParseCount(text); seconds && *seconds <= LastUnixSecond)
        return *seconds * 1000;
    if (const std::optional<TLogTime> time = ParseIsoTime(text))
        return *time;
    throw THttpError(400, "since must be an ISO 8601 time (2026-12-19T22:40:00Z) or Unix seconds");
}

bool ParseFlag(const std::string& name, const std::string& text)
{
    if (text == "1" || text == "true")
        return true;
    // Empty text is what ValueOf gives for an absent flag, which therefore means false.
    if (text.empty() || text == "0" || text == "false")
        return false;
    throw THttpError(400, name + " must be 1 or 0");
}

} // namespace

TWagonListRequest ParseWagonListParams(const TQueryParams& params)
{
    RefuseUnknown(params, {"since", "number", "unread", "doubtful", "before", "limit"});
    TWagonListRequest request;
    TWagonQuery& query = request.Query;
    if (const std::string since = ValueOf(params, "since"); !since.empty())
        query.Since = ParseSince(since);
    query.NumberPrefix = ValueOf(params, "number");
    if (!query.NumberPrefix.empty() &&
        (!IsDecimalDigits(query.NumberPrefix) || query.NumberPrefix.size() > WagonNumberDigits))
        throw THttpError(400, "number must be up to " + std::to_string(WagonNumberDigits) + " digits");
    query.UnreadOnly = ParseFlag("unread", ValueOf(params, "unread"));
    // The wagons an operator should look at: unread, or read less sure than a read needs.
    if (ParseFlag("doubtful", ValueOf(params, "doubtful"))) {
        // Set whatever the unread parameter said, so doubtful=1 with unread=0 still asks for the
        // unread wagons.
        query.UnreadOnly = true;
        // The same constant that WagonStatus compares with, so that the filter and the status
        // shown go by one bound.
        query.DoubtfulBelow = DoubtfulBelow;
    }
    if (params.count("before")) {
        const std::optional<std::int64_t> before = ParseCount(ValueOf(params, "before"));
        if (!before || *before < 1)
            throw THttpError(400, "before must be a wagon's id, a whole number from 1");
        query.Before = before;
    }
    if (params.count("limit")) {
        const std::optional<std::int64_t> limit = ParseCount(ValueOf(params, "limit"));
        // Compared as a signed 64-bit number before it is narrowed to size_t. A limit out of range
        // is refused, not cut down to the nearest allowed one.
        if (!limit || *limit < 1 || *limit > static_cast<std::int64_t>(MaxPageSize))
            throw THttpError(400, "limit must be a whole number from 1 to " + std::to_string(MaxPageSize));
        query.Limit = static_cast<std::size_t>(*limit);
        // Lets the CSV export tell a limit the client asked for from the default page size;
        // without it the export runs to the end of the log.
        request.LimitGiven = true;
    }
    return request;
}

namespace {

// The list's path with the query's filters and page size, each in one spelling. Every
// value is digits or an ISO time: nothing to escape.
std::string FilteredListPath(const TWagonQuery& query)
{
    std::string link = "/api/wagons?";
    if (query.Since)
        link += "since=" + FormatIsoTime(*query.Since) + "&";
    if (!query.NumberPrefix.empty())
        link += "number=" + query.NumberPrefix + "&";
    // Tested before UnreadOnly, which doubtful sets too; the other way round the link would say
    // unread=1 and lose the doubtful wagons.
    if (query.DoubtfulBelow)
        link += "doubtful=1&";
    else if (query.UnreadOnly)
        link += "unread=1&";
    // The limit is always written, so it follows either the question mark or the last filter's
    // ampersand and no separator is left dangling.
    return link + "limit=" + std::to_string(query.Limit);
}

} // namespace

// The shared part leaves out the query's own Before, so the link names before once; given twice,
// RefuseUnknown would refuse it.
std::string NextPageLink(const TWagonQuery& query, std::int64_t lastId)
{
    return FilteredListPath(query) + "&before=" + std::to_string(lastId);
}

// Requests that differ only in spelling give one path: since=0 and since=1970-01-01 both become
// since=1970-01-01T00:00:00.000Z.
std::string CanonicalListPath(const TWagonQuery& query)
{
    return FilteredListPath(query) + (query.Before ? "&before=" + std::to_string(*query.Before) : "");
}

std::optional<std::int64_t> ParseStreamStart(const TQueryParams& params, const std::string& lastEventId)
{
    RefuseUnknown(params, {"after"});
    // The header wins over the parameter: a browser's EventSource reconnects with its first URL,
    // whose after is out of date by then, and gives its latest position in Last-Event-ID.
    const bool fromHeader = !lastEventId.empty();
    const std::string text = fromHeader ? lastEventId : ValueOf(params, "after");
    // Neither given is no start at all, which differs from a start at revision 0.
    if (!fromHeader && !params.count("after"))
        return std::nullopt;
    const std::optional<std::int64_t> revision = ParseCount(text);
    if (!revision)
        throw THttpError(400, std::string(fromHeader ? "Last-Event-ID" : "after") +
                                  " must be a revision, a whole number from 0");
    return revision;
}

// Refuses 0, which ParseCount takes. It does not throw, so the caller chooses the answer.
std::optional<std::int64_t> ParseWagonId(const std::string& text)
{
    const std::optional<std::int64_t> id = ParseCount(text);
    return id && *id >= 1 ? id : std::nullopt;
}
