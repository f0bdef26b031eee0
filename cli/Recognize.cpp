#include "Recognize.h"

#include <ostream>

#include <nlohmann/json.hpp>

#include "BmpFile.h"
#include "ExitCode.h"
#include "SystemClock.h"
#include "TemplateBase.h"

namespace {

class LineCollector final : public TProtocolSink {
public:
    void Clear() override { lines.clear(); }
    void AddLine(const std::string& line) override { lines.push_back(line); }
    std::vector<std::string> lines;
};

struct TFileResult {
    TLineResult line;
    std::vector<std::string> protocol;
    TScanTrace trace;
    std::string verdict;  // against the expected number
};

TFileResult RecognizeFile(const TSymbolRecognizer& base, const std::string& fileName,
                          const TRecognizeOptions& options)
{
    const TPicture picture = LoadBmpFile(fileName);
    // A copy of the freshly loaded workspace: the window starts cleared, so no rows
    // of an earlier, taller picture take part and every file reads as it does alone.
    TSymbolRecognizer workspace = base;
    LineCollector sink;
    TSystemClock clock;
    TFileResult result;
    result.line = RecognizeLine(workspace, picture, options.Threshold, sink, clock, &result.trace);
    result.protocol = std::move(sink.lines);
    result.verdict = result.line.RecognizedText == options.Expected ? "OK" : "ERROR";
    return result;
}

nlohmann::json PositionsJson(const TScanTrace& trace)
{
    nlohmann::json positions = nlohmann::json::array();
    for (std::size_t k = 0; k < trace.Table.size() && trace.Table[k].Symbol != -1; ++k) {
        const bool accepted = k < trace.Verdicts.size() && trace.Verdicts[k] == TPickVerdict::Accepted;
        positions.push_back({{"position", k},
                             {"confidence", trace.Table[k].Confidence},
                             {"symbol", trace.Table[k].Symbol},
                             {"accepted", accepted}});
    }
    return positions;
}

void WriteResult(std::ostream& out, const std::string& fileName, const TFileResult& result, bool json)
{
    if (!json) {
        out << fileName << '\t' << result.line.RecognizedText << '\t' << result.verdict << '\n';
        return;
    }
    const nlohmann::json object = {
        {"file", fileName},
        {"text", result.line.RecognizedText},
        {"verdict", result.verdict},
        {"elapsed_ms", result.line.ElapsedMSec},
        {"protocol", result.protocol},
        {"positions", PositionsJson(result.trace)},
    };
    out << object.dump() << '\n';
}

void WriteFailure(std::ostream& out, std::ostream& err, const std::string& fileName, const std::string& message,
                  bool json)
{
    err << "railnum: " << fileName << ": " << message << '\n';
    if (json)
        out << nlohmann::json{{"file", fileName}, {"error", message}}.dump() << '\n';
}

} // namespace

int RunRecognize(const TRecognizeOptions& options, std::ostream& out, std::ostream& err)
{
    TSymbolRecognizer base;
    try {
        base = LoadCompleteBase(options.BaseFile);
    } catch (const TBaseFileError& error) {
        err << "railnum: " << error.what() << '\n';
        return ExitFailure;
    }

    int status = ExitSuccess;
    for (const std::string& fileName : options.Files) {
        try {
            WriteResult(out, fileName, RecognizeFile(base, fileName, options), options.Json);
        } catch (const TPictureError& error) {
            WriteFailure(out, err, fileName, error.what(), options.Json);
            status = ExitBadInput;
        }
    }
    return status;
}
