#pragma once

// Times as the service writes and reads them: ISO 8601 in UTC.

#include <optional>
#include <string>
#include <string_view>

#include "log/WagonLog.h"

// "2026-12-19T22:40:01.120Z": UTC, to the millisecond.
std::string FormatIsoTime(TLogTime time);

// YYYY-MM-DD, optionally followed by THH:MM, :SS, a fraction of a second and a zone (Z or
// +HH:MM / -HH:MM; none is UTC). Years 1970..9999. None for anything else.
std::optional<TLogTime> ParseIsoTime(std::string_view text);
