/*
 * Loads the template base once, expands the inputs to a list of files and reads them as one batch
 * of jobs. RunOrdered calls one lambda to read the picture at an index, on its own copy of the
 * base, and hands the result to the other, which reports, counts and writes it. The counters are
 * plain variables without a lock, so that second lambda must not run in two threads at once. After
 * the batch a summary goes to err and the faults decide the exit code.
 */
#include "cli/Recognize.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <ostream>

#include <nlohmann/json.hpp>

#include "ExitCode.h"
#include "LoadedBases.h"
#include "PictureInput.h"
#include "ProgressBar.h"
#include "cli/Messages.h"
#include "cli/ReadReport.h"
#include "platform/BmpFile.h"
#include "platform/Csv.h"
#include "platform/OrderedBatch.h"

namespace {

// A file name need not be UTF-8; what JSON cannot hold becomes U+FFFD.
constexpr auto Lossy = nlohmann::json::error_handler_t::replace;

// An empty error means that the picture was read: WriteResult and the counting in RunRecognize
// both go by it. With an error set, recognition may hold nothing but its defaults.
struct TFileResult {
    std::string file;
    std::string error;    // the loader's message when the picture could not be read
    std::string warning;  // about a picture that is read but is no strip
    TPictureRecognition recognition;  // against the expected number
};

// An exception becomes the result's error, so one unreadable picture costs its own result and the
// batch goes on. A warning set before a later exception is kept, and both are then reported.
TFileResult RecognizeFile(const TRecognizerWorkspace& base, const std::string& fileName,
                          const TRecognizeOptions& options)
{
    TFileResult result;
    result.file = fileName;
    try {
        const TPicture picture = LoadPicture(fileName);
        result.warning = StripSizeWarning(picture);
        // A copy of the freshly loaded workspace: the window starts cleared, so no rows
        // of an earlier, taller picture take part and every file reads as it does alone.
        TRecognizerWorkspace workspace = base;
        result.recognition = RecognizePicture(*workspace, picture, options.Threshold, options.Expected, options.Picking);
    } catch (const std::exception& error) {  // the loader's message, or memory running out
        result.error = error.what();
    }
    return result;
}

nlohmann::json PositionsJson(const std::vector<TPositionReport>& positions)
{
    nlohmann::json json = nlohmann::json::array();
    for (const TPositionReport& position : positions)
        json.push_back(PositionJson(position));
    return json;
}

// A picture that failed gives no line in the text format, a row with only name and error in CSV,
// and an object with only file and error in JSON.
void WriteResult(std::ostream& out, const TFileResult& result, TOutputFormat format)
{
    const TReadReport& read = result.recognition.Read;
    switch (format) {
    case TOutputFormat::Text:
        if (result.error.empty())
            out << EscapeControls(result.file) << '\t' << read.Text << '\t' << read.Verdict << '\t'
                << CheckDigitWord(read.CheckDigit) << '\n';
        return;
    case TOutputFormat::Csv:
        if (result.error.empty()) {
            // The JSON value, with null as an empty field.
            const nlohmann::json check = CheckDigitJson(read.CheckDigit);
            // Six fields in a row: the closing comma leaves the last one, the error, empty.
            out << CsvField(result.file) << ',' << read.Text << ',' << read.Verdict << ','
                << (check.is_null() ? "" : check.dump()) << ',' << result.recognition.ElapsedMSec << ",\n";
        } else {
            // Five commas keep the error in the sixth column, with the four fields between it and
            // the name empty.
            out << CsvField(result.file) << ",,,,," << CsvField(result.error) << '\n';
        }
        return;
    case TOutputFormat::Json: {
        if (!result.error.empty()) {
            // An indent of -1 keeps the object on one line. Without Lossy, dump would throw on a
            // name or message that is not UTF-8.
            out << nlohmann::json{{"file", result.file}, {"error", result.error}}.dump(-1, ' ', false, Lossy) << '\n';
            return;
        }
        nlohmann::json object = {
            {"file", result.file},
            {"text", read.Text},
            {"verdict", read.Verdict},
            {"check_digit", CheckDigitJson(read.CheckDigit)},
            {"elapsed_ms", result.recognition.ElapsedMSec},
            {"protocol", result.recognition.Protocol},
            {"positions", PositionsJson(read.Positions)},
        };
        // The decoder key is there only when the decoder told the digits; peak picking leaves it
        // out.
        if (result.recognition.Decoding)
            object["decoder"] = DecoderJson(*result.recognition.Decoding);
        out << object.dump(-1, ' ', false, Lossy) << '\n';
        return;
    }
    }
}

} // namespace

int RunRecognize(const TRecognizeOptions& options, std::ostream& out, std::ostream& err)
{
    const std::optional<TRecognizerWorkspace> base = LoadStripBaseOrReport(options.BaseFile, err);
    if (!base)
        return ExitFailure;

    // Checked before any input is expanded, so nothing has been read or written when this refusal
    // comes.
    if (std::count(options.Inputs.begin(), options.Inputs.end(), StandardInputName) > 1) {
        Report(err, "standard input (-) can be read only once");
        return ExitFailure;
    }
    // A fault in expanding the inputs does not stop the run: the files that were found are still
    // read, and the fault shows in the exit code at the end.
    std::vector<std::string> faults;
    const std::vector<std::string> files = ExpandInputs(options.Inputs, faults);
    for (const std::string& fault : faults)
        Report(err, fault);

    const auto start = std::chrono::steady_clock::now();
    if (options.Format == TOutputFormat::Csv)
        out << RecognizeCsvHeader << '\n';
    TProgressBar progress(err, files.size(), options.Progress);
    std::size_t failed = 0;
    std::size_t exact = 0;
    std::size_t checkFails = 0;
    std::size_t done = 0;
    const bool written = RunOrdered(
        IndexesBelow(files.size()), WorkerCount(options.Jobs, files.size()),
        [&](std::size_t i) { return RecognizeFile(*base, files[i], options); },
        [&](const TFileResult& result) {
            // The progress bar and the messages share err, so the bar is finished before a message
            // is written.
            if (!result.warning.empty()) {
                progress.Finish();
                Report(err, result.file + ": " + result.warning);
            }
            if (!result.error.empty()) {
                progress.Finish();
                Report(err, result.file + ": " + result.error);
                ++failed;
            } else {
                // The comparison adds 0 or 1. It is counted even when no number was asked for, but
                // the summary shows it only with ExpectGiven.
                exact += result.recognition.Read.Text == options.Expected;
                checkFails += result.recognition.Read.CheckDigit == TCheckDigit::Fails;
            }
            WriteResult(out, result, options.Format);
            // Each result as soon as it is known, and a reader that went away (a closed
            // pipe, with SIGPIPE ignored) ends the batch instead of letting it run on.
            const bool flushed = static_cast<bool>(out.flush());
            progress.Show(++done);
            return flushed;
        });
    progress.Finish();
    if (!written)
        return ExitFailure;  // the caller tells why

    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // With ten files, two of them failed, the summary starts "8 of 10 pictures read" and goes on
    // with "2 failures".
    const std::size_t read = files.size() - failed;
    std::string summary = std::to_string(read) + " of " + std::to_string(files.size()) + " pictures read";
    if (options.ExpectGiven)
        summary += ", " + std::to_string(exact) + " exactly " + options.Expected;
    summary += ", " + std::to_string(failed) + (failed == 1 ? " failure" : " failures") + ", " +
               std::to_string(checkFails) + " with a failing check digit";
    char rate[32];
    // The rate counts failed pictures too: ten files in half a second give "20". A clock that
    // shows no time passed gives 0 and avoids the division.
    std::snprintf(rate, sizeof rate, "%.0f", seconds > 0 ? files.size() / seconds : 0.0);
    Report(err, summary + ", " + rate + " pictures/s");
    // Only unreadable pictures and input faults change the exit code; a failing check digit or an
    // unexpected text does not.
    return failed > 0 || !faults.empty() ? ExitBadInput : ExitSuccess;
}
