#pragma once

// The CSV export of the wagons a list request asks for, all of them unless it gives a
// limit, read from the log a page at a time as the client takes them.

#include <httplib.h>

#include "WagonQueryParams.h"
#include "log/WagonLog.h"

// Reads the first page at once, so that a log that cannot be read is an error answer;
// a later page that cannot be read cuts the transfer short, so that the client sees it
// incomplete rather than taking it for the whole export.
void StreamWagonExport(httplib::Response& response, TWagonLog& log, const TWagonListRequest& request);
