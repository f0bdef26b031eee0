/*
 * Renders a logged wagon as a JSON object or as a CSV row, with the same status rule and time
 * format in both. A correction is given beside the number that was read and does not replace it.
 * In the CSV, names, numbers of wagons and candidates pass through CsvField, while counts, times
 * and the status are written as they are.
 */
#include "WagonJson.h"

#include <charconv>

#include "IsoTime.h"
#include "platform/Csv.h"

namespace {

using nlohmann::json;

json FrameJson(const TLoggedFrame& frame)
{
    // nlohmann::json makes an object of a braced list whose elements are all pairs starting with a
    // string.
    return {{"name", frame.Name}, {"index", frame.Index}, {"time", FormatIsoTime(frame.Time)}};
}

// The shortest text that reads back as the same double.
std::string ShortestText(double value)
{
    // The shortest form of a double takes at most 24 characters. to_chars writes no terminating
    // zero, so the text is cut at end.
    char text[32];
    const auto [end, error] = std::to_chars(text, text + sizeof text, value);
    return error == std::errc() ? std::string(text, end) : std::string();
}

} // namespace

std::string WagonStatus(const TLoggedWagon& wagon)
{
    // Tested first: a correction outranks the reading, so an unread or doubtful wagon that has one
    // is "corrected".
    if (wagon.Correction)
        return "corrected";
    if (wagon.Wagon.Number.empty())
        return "unread";
    // The bound itself counts as read: 59 is "doubtful", 60 is "read".
    return wagon.Wagon.Confidence < DoubtfulBelow ? "doubtful" : "read";
}

json WagonJson(const TLoggedWagon& wagon)
{
    const TNewWagon& read = wagon.Wagon;
    // Made an array at once, because a default json is null and a wagon without candidates should
    // give [].
    json candidates = json::array();
    for (const TLoggedCandidate& candidate : read.Candidates)
        candidates.push_back({{"text", candidate.Text}, {"weight", candidate.Weight}, {"frames", candidate.Frames}});
    json correction = nullptr;
    if (wagon.Correction)
        correction = {{"number", wagon.Correction->Number},
                      {"override", wagon.Correction->Override},
                      {"time", FormatIsoTime(wagon.Correction->Time)}};
    // What a wagon lacks (number, crop, correction) is given as null, so the keys are the same for
    // every wagon.
    return {
        {"id", wagon.Id},
        {"revision", wagon.Revision},
        {"logged", FormatIsoTime(wagon.Logged)},
        {"source", read.Source},
        {"number", read.Number.empty() ? json(nullptr) : json(read.Number)},
        {"confidence", read.Confidence},
        {"frames", read.Frames},
        {"frames_read", read.FramesRead},
        {"frames_agreeing", read.FramesAgreeing},
        {"candidates", std::move(candidates)},
        {"first", FrameJson(read.First)},
        {"last", FrameJson(read.Last)},
        {"crop", wagon.HasCrop ? json("/api/wagons/" + std::to_string(wagon.Id) + "/crop.png") : json(nullptr)},
        {"correction", std::move(correction)},
        {"status", WagonStatus(wagon)},
    };
}

std::string JsonText(const json& value)
{
    // The replace handler is needed because dump throws by default on bytes that are not UTF-8.
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string WagonCsvHeader()
{
    // These 15 names must keep the order of the fields in WagonCsvRow; a column is added or moved
    // in both.
    return "id,logged,source,number,corrected_number,status,confidence,frames,frames_read,frames_agreeing,"
           "first_frame,first_time,last_frame,last_time,candidates";
}

std::string WagonCsvRow(const TLoggedWagon& wagon)
{
    const TNewWagon& read = wagon.Wagon;
    std::string candidates;
    for (const TLoggedCandidate& candidate : read.Candidates) {
        if (!candidates.empty())
            candidates += ';';
        // A weight of 0.5 over 3 frames makes the candidate's text followed by :0.5:3.
        candidates += candidate.Text + ':' + ShortestText(candidate.Weight) + ':' + std::to_string(candidate.Frames);
    }
    const std::string fields[] = {
        std::to_string(wagon.Id),
        FormatIsoTime(wagon.Logged),
        CsvField(read.Source),
        CsvField(read.Number),
        wagon.Correction ? CsvField(wagon.Correction->Number) : std::string(),
        WagonStatus(wagon),
        std::to_string(read.Confidence),
        std::to_string(read.Frames),
        std::to_string(read.FramesRead),
        std::to_string(read.FramesAgreeing),
        CsvField(read.First.Name),
        FormatIsoTime(read.First.Time),
        CsvField(read.Last.Name),
        FormatIsoTime(read.Last.Time),
        CsvField(candidates),
    };
    std::string row;
    for (std::size_t i = 0; i < std::size(fields); ++i)
        row += (i > 0 ? "," : "") + fields[i];
    return row + "\r\n";
}
