/*
 * Runs the recognizer over one picture and prints what it saw at each window position, as text or
 * JSON, with an SVG plot on request. RunTrace checks the options and the plot's name before it
 * loads the base, then Trace fills one TTraceRun with the picture, the peak picking's report and
 * the decoder's reading. The writers and TracePlot only read that run, so table, JSON and plot
 * show the same scan.
 */
#include "cli/Trace.h"

#include <algorithm>
#include <optional>
#include <ostream>
#include <vector>

#include <nlohmann/json.hpp>

#include "ExitCode.h"
#include "FileExtension.h"
#include "LoadedBases.h"
#include "PictureInput.h"
#include "TracePlot.h"
#include "cli/Messages.h"
#include "cli/TextTable.h"
#include "engine/LineScanner.h"
#include "platform/BmpFile.h"
#include "platform/OutputFile.h"

namespace {

TTraceRun Trace(TSymbolRecognizer& workspace, const TTraceOptions& options)
{
    TTraceRun run;
    run.File = options.File;
    run.Threshold = options.Threshold;
    run.Picture = LoadPicture(options.File);
    // Only the widths are kept from the templates, so the plot can draw the matched columns
    // without the base; the clamp bounds them to 0..SymbolColumns whatever the base holds.
    for (int k = 0; k < SymbolCount; ++k)
        run.TemplateWidths[k] = std::clamp(workspace.Templates[k].Width, 0, SymbolColumns);

    // One scan for both readings: the peak picking's table is made from its distances.
    const TDistanceTable distances = ScanDistances(workspace, run.Picture);
    const TPeakPicking picking = PickPeaks(distances, run.Picture.Width(), options.Threshold);
    run.Read = ReportRead(picking.Text, TestNumber, picking.Trace);
    run.Decoding = DecodeNumber(distances);
    // Must follow both readings: it joins the decoder's result to the report that ReportRead has
    // just built.
    MarkDecoded(run.Read, run.Decoding);
    return run;
}

std::string TextOrNone(const std::string& text)
{
    return text.empty() ? "(none)" : text;
}

std::string DecodedCell(const TPositionReport& row)
{
    // A negative value means the decoder placed no digit here. Zero is a digit, so 0 prints "0"
    // while -1 leaves the cell empty.
    return row.Decoded < 0 ? "" : std::to_string(row.Decoded);
}

void WriteTextTrace(std::ostream& out, const TTraceRun& run)
{
    const TDecoding& decoding = run.Decoding;
    out << EscapeControls(run.File) << ": text " << TextOrNone(run.Read.Text) << ", verdict " << run.Read.Verdict
        << ", " << CheckDigitPhrase(run.Read.CheckDigit) << ", threshold " << run.Threshold << "; decoder "
        << TextOrNone(decoding.Best.Text);
    // Margin and runner-up are printed only beside a best reading; a run without one ends at
    // "decoder (none)".
    if (!decoding.Best.Text.empty())
        out << " (margin " << MarginText(decoding.Margin) << " %, runner-up " << TextOrNone(decoding.RunnerUp.Text)
            << ")";
    out << '\n';
    std::vector<std::vector<std::string>> rows;
    for (const TPositionReport& row : run.Read.Positions)
        rows.push_back({std::to_string(row.Position), std::to_string(row.Entry.Confidence),
                        std::to_string(row.Entry.Symbol), DecodedCell(row), Decision(row.Verdict)});
    WriteTable(out, {"position", "confidence", "symbol", "decoded", "decision"}, rows);
}

void WriteJsonTrace(std::ostream& out, const TTraceRun& run)
{
    nlohmann::json positions = nlohmann::json::array();
    for (const TPositionReport& row : run.Read.Positions) {
        nlohmann::json position = PositionJson(row);
        const char* reason = RefusalReason(row.Verdict);
        // The key is present for every position, with null where RefusalReason gives no text, so a
        // reader of the JSON finds the same fields in each entry.
        position["reason"] = reason == nullptr ? nlohmann::json(nullptr) : nlohmann::json(reason);
        position["decoded"] = row.Decoded < 0 ? nlohmann::json(nullptr) : nlohmann::json(row.Decoded);
        positions.push_back(std::move(position));
    }
    const nlohmann::json object = {
        {"file", run.File},
        {"text", run.Read.Text},
        {"verdict", run.Read.Verdict},
        {"check_digit", CheckDigitJson(run.Read.CheckDigit)},
        {"threshold", run.Threshold},
        {"positions", positions},
        {"decoder", DecoderJson(run.Decoding)},
    };
    // A file name need not be UTF-8; JSON must be.
    out << object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
}

} // namespace

// A picture that cannot be loaded gives ExitBadInput; a bad option, base or plot file gives
// ExitFailure. Nothing goes to `out` until the scan has succeeded.
int RunTrace(const TTraceOptions& options, std::ostream& out, std::ostream& err)
{
    if (options.Threshold < ThresholdMin || options.Threshold > ThresholdMax) {
        Report(err, "threshold " + std::to_string(options.Threshold) + " is outside " +
                        std::to_string(ThresholdMin) + ".." + std::to_string(ThresholdMax));
        return ExitFailure;
    }
    const std::optional<std::string> baseFile = StripBaseOrReport(options.BaseFile, err);
    if (!baseFile)
        return ExitFailure;
    // Checked before the base is loaded and the picture scanned, so a plot name that would
    // overwrite an input is refused before any work. The base is compared by its stripped name,
    // the one that is loaded.
    if (!options.PlotFile.empty()) {
        try {
            RefuseOutputOverInputs(options.PlotFile, {options.File, *baseFile});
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
    std::optional<TRecognizerWorkspace> workspace = LoadCompleteBaseOrReport(*baseFile, err);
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

    // The plot comes last: when writing it fails, the table or JSON is already in `out`, and only
    // the exit code and the message tell of the failure.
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
