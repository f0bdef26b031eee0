#include "Trace.h"

#include <algorithm>
#include <optional>
#include <ostream>
#include <vector>

#include <nlohmann/json.hpp>

#include "BmpFile.h"
#include "ExitCode.h"
#include "FileExtension.h"
#include "Messages.h"
#include "LineScanner.h"
#include "OutputFile.h"
#include "PictureInput.h"
#include "SystemClock.h"
#include "TemplateBase.h"
#include "TextTable.h"
#include "TracePlot.h"

namespace {

TTraceRun Trace(TSymbolRecognizer& workspace, const TTraceOptions& options)
{
    TTraceRun run;
    run.File = options.File;
    run.Threshold = options.Threshold;
    run.Picture = LoadPicture(options.File);
    for (int k = 0; k < SymbolCount; ++k)
        run.TemplateWidths[k] = std::clamp(workspace.Templates[k].Width, 0, SymbolColumns);

    TDiscardedProtocol sink;
    TSystemClock clock;
    TScanTrace trace;
    const TLineResult line = RecognizeLine(workspace, run.Picture, options.Threshold, sink, clock, &trace);
    run.Read = ReportRead(line.RecognizedText, TestNumber, trace);
    return run;
}

void WriteTextTrace(std::ostream& out, const TTraceRun& run)
{
    out << EscapeControls(run.File) << ": text " << (run.Read.Text.empty() ? "(none)" : run.Read.Text)
        << ", verdict " << run.Read.Verdict << ", " << CheckDigitPhrase(run.Read.CheckDigit) << ", threshold "
        << run.Threshold << '\n';
    std::vector<std::vector<std::string>> rows;
    for (const TPositionReport& row : run.Read.Positions)
        rows.push_back({std::to_string(row.Position), std::to_string(row.Entry.Confidence),
                        std::to_string(row.Entry.Symbol), Decision(row.Verdict)});
    WriteTable(out, {"position", "confidence", "symbol", "decision"}, rows);
}

void WriteJsonTrace(std::ostream& out, const TTraceRun& run)
{
    nlohmann::json positions = nlohmann::json::array();
    for (const TPositionReport& row : run.Read.Positions) {
        nlohmann::json position = PositionJson(row);
        const char* reason = RefusalReason(row.Verdict);
        position["reason"] = reason == nullptr ? nlohmann::json(nullptr) : nlohmann::json(reason);
        positions.push_back(std::move(position));
    }
    const nlohmann::json object = {
        {"file", run.File},
        {"text", run.Read.Text},
        {"verdict", run.Read.Verdict},
        {"check_digit", CheckDigitJson(run.Read.CheckDigit)},
        {"threshold", run.Threshold},
        {"positions", positions},
    };
    // A file name need not be UTF-8; JSON must be.
    out << object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
}

} // namespace

int RunTrace(const TTraceOptions& options, std::ostream& out, std::ostream& err)
{
    if (options.Threshold < ThresholdMin || options.Threshold > ThresholdMax) {
        Report(err, "threshold " + std::to_string(options.Threshold) + " is outside " +
                        std::to_string(ThresholdMin) + ".." + std::to_string(ThresholdMax));
        return ExitFailure;
    }
    if (!options.PlotFile.empty()) {
        try {
            RefuseOutputOverInputs(options.PlotFile, {options.File, options.BaseFile});
        } catch (const TOutputFileError& error) {
            Report(err, error.what());
            return ExitFailure;
        }
        // The plot is SVG; a name that promises another format would mislead.
        if (LowerCaseExtension(options.PlotFile) != ".svg") {
            Report(err, options.PlotFile + ": the plot is an SVG picture: give it a name ending in .svg");
            return ExitFailure;
        }
    }
    // Freshly loaded, as the recognize command gives every file.
    std::optional<TRecognizerWorkspace> workspace = LoadCompleteBaseOrReport(options.BaseFile, err);
    if (!workspace)
        return ExitFailure;

    TTraceRun run;
    try {
        run = Trace(**workspace, options);
    } catch (const TPictureError& error) {
        Report(err, options.File + ": " + error.what());
        return ExitBadInput;
    }

    if (options.Json)
        WriteJsonTrace(out, run);
    else
        WriteTextTrace(out, run);

    if (!options.PlotFile.empty()) {
        try {
            WriteOutputFile(options.PlotFile, TracePlot(run));
        } catch (const TOutputFileError& error) {
            Report(err, error.what());
            return ExitFailure;
        }
    }
    return ExitSuccess;
}
