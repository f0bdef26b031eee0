#pragma once

// A logged wagon as the service gives it: a JSON object for the page and the API, a row
// of the CSV export.

#include <string>

#include <nlohmann/json.hpp>

#include "log/WagonLog.h"

// Below this confidence (per cent) a read wagon is "doubtful".
constexpr std::int32_t DoubtfulBelow = 60;

// "read", "doubtful", "unread" or "corrected".
std::string WagonStatus(const TLoggedWagon& wagon);

nlohmann::json WagonJson(const TLoggedWagon& wagon);

// The JSON as text on one line. Sources and frame names need not be UTF-8; what JSON
// cannot hold becomes U+FFFD.
std::string JsonText(const nlohmann::json& json);

// The export's first line, without its line break.
std::string WagonCsvHeader();

// A wagon as a line of the export, ending in CRLF. The candidates are one field,
// "text:weight:frames" for each, likeliest first, separated by ";".
std::string WagonCsvRow(const TLoggedWagon& wagon);
