/*
 * Sends wagons as CSV through httplib's chunked content provider, holding one page in memory at a
 * time. The first page is read before the response is set up; each call of the provider then
 * writes the page it holds and reads the next. The query, the page and the count of rows left are
 * carried from call to call in one shared state, and the transfer ends when that count is zero.
 */
#include "WagonExport.h"

#include <algorithm>
#include <limits>
#include <memory>

#include "WagonJson.h"

namespace {

constexpr std::size_t ExportPage = 1000;

struct TExportState {
    TWagonQuery Query;        // the next page's
    std::size_t Remaining = 0;  // rows still to give
    std::vector<TLoggedWagon> Page;
    bool Started = false;
};

// The next page: at most a page, and no more than the rows remaining.
std::vector<TLoggedWagon> ReadPage(TWagonLog& log, TExportState& state)
{
    state.Query.Limit = std::min(ExportPage, state.Remaining);
    std::vector<TLoggedWagon> page = log.List(state.Query);
    state.Remaining -= page.size();
    // For 2500 wagons and no limit the pages are 1000, 1000 and 500; the short one ends the
    // export.
    if (page.size() < state.Query.Limit)
        state.Remaining = 0;  // the log has no more
    if (!page.empty())
        state.Query.Before = page.back().Id;
    return page;
}

} // namespace

void StreamWagonExport(httplib::Response& response, TWagonLog& log, const TWagonListRequest& request)
{
    // Shared with the provider, which runs after this function has returned. The log is held by
    // reference and must outlive the transfer.
    auto state = std::make_shared<TExportState>();
    state->Query = request.Query;
    state->Remaining = request.LimitGiven ? request.Query.Limit : std::numeric_limits<std::size_t>::max();
    state->Page = ReadPage(log, *state);
    response.set_header("Content-Disposition", "attachment; filename=\"wagons.csv\"");
    response.set_chunked_content_provider(
        "text/csv; charset=utf-8", [&log, state](std::size_t, httplib::DataSink& sink) {
            std::string text;
            // Sent even when the first page is empty, so an export of no wagons still has its
            // header.
            if (!state->Started) {
                text = WagonCsvHeader() + "\r\n";
                state->Started = true;
            }
            for (const TLoggedWagon& wagon : state->Page)
                text += WagonCsvRow(wagon);
            if (!sink.write(text.data(), text.size()))
                return false;
            if (state->Remaining == 0) {
                sink.done();
                return true;
            }
            try {
                state->Page = ReadPage(log, *state);
            } catch (const std::exception&) {
                return false;
            }
            return true;
        });
}
