#pragma once

// Query strings of the API read into what they ask for. Anything that does not fit is
// refused with a THttpError 400 that names the parameter and what it may be.

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "log/WagonLog.h"

// The parameters as the server parsed them (httplib::Params).
using TQueryParams = std::multimap<std::string, std::string>;

// Wagons the list and the export ask for: since (ISO 8601 or Unix seconds), number (a
// prefix of digits), unread (1/0, true/false), before (an id), limit (1..1000).
struct TWagonListRequest {
    TWagonQuery Query;
    bool LimitGiven = false;
};
TWagonListRequest ParseWagonListParams(const TQueryParams& params);

// The list's next page after a page whose last wagon is `lastId`: the same filters, before it.
std::string NextPageLink(const TWagonQuery& query, std::int64_t lastId);

// The list's path asking for just the wagons `query` does, the same for every spelling of
// it (parameters in any order, since in seconds or as a time, unread=0 or left out).
std::string CanonicalListPath(const TWagonQuery& query);

// Where an event stream resumes: the revision after which events are wanted, from the
// Last-Event-ID header (as browsers send it on reconnecting) or else ?after=; none when
// neither is given.
std::optional<std::int64_t> ParseStreamStart(const TQueryParams& params, const std::string& lastEventId);

// A wagon's id from its path; none when it is no id a wagon can have.
std::optional<std::int64_t> ParseWagonId(const std::string& text);
