/*
 * Reads numbers from a batch of picture frames and writes one result per frame as text, CSV or
 * JSON, with a summary at the end. RunRead builds a reading function from the options and hands it
 * to RunReadWith, which loads the bases, expands the inputs, checks labels and strips, and then
 * passes each file through ReadFrameFile. A second function takes each result, tallies it, reports
 * its faults and writes it out, so the reading itself touches neither the tally nor the result
 * stream. LoadedFrameReadingOrReport and FrameBytesReadJson give the same reading and the same
 * JSON for a frame held in memory.
 */
#include "cli/Read.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <stdexcept>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "DataFolder.h"
#include "ExitCode.h"
#include "LoadedBases.h"
#include "PictureInput.h"
#include "ProgressBar.h"
#include "cli/Messages.h"
#include "cli/ReadReport.h"
#include "platform/BmpWriter.h"
#include "platform/Csv.h"
#include "platform/LabelsFile.h"
#include "platform/OrderedBatch.h"
#include "platform/OutputFile.h"
#include "reader/FrameFile.h"
#include "reader/FrameReader.h"
#include "reader/LineNet.h"

namespace {

namespace fs = std::filesystem;

// A file name need not be UTF-8; what JSON cannot hold becomes U+FFFD.
constexpr auto Lossy = nlohmann::json::error_handler_t::replace;

// Added after the whole file name, extension included, so a.png and a.jpg in one batch get
// different strips.
constexpr const char* StripSuffix = ".strip.bmp";
// Stands in for "-", which names no file. An input file itself called standard-input maps to the
// same strip, and TStrips refuses the pair.
constexpr const char* StandardInputStripName = "standard-input";


// A run refused before any frame is read: a strips folder that cannot be used.
class TReadSetupError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The values index TTally::verdicts, which has four places; a further verdict needs a larger array
// there.
enum class TLabelVerdict { Exact, Wrong, NoNumber, NoLabel };

// There is no default case, so a compiler can warn about a verdict left out; NoLabel breaks to the
// last return, which gives every path a value.
const char* VerdictWord(TLabelVerdict verdict)
{
    switch (verdict) {
    case TLabelVerdict::Exact: return "exact";
    case TLabelVerdict::Wrong: return "wrong";
    case TLabelVerdict::NoNumber: return "none";
    case TLabelVerdict::NoLabel: break;
    }
    return "no label";
}

// When error is set, the read, strip, time and verdict keep their defaults, so error must be
// looked at first. A stripError leaves the reading itself valid.
struct TFrameResult {
    std::string file;
    std::string error;       // why the frame could not be read
    std::string stripError;  // why its strip could not be written
    TFrameRead read;
    std::string strip;       // the strip file written; empty when none was
    double elapsedMSec = 0;  // the reading, not the decoding of the file
    // Also empty with labels when the frame could not be read, because ReadFrameFile returns
    // before it compares.
    std::optional<TLabelVerdict> verdict;  // with labels
};

// The strip files, one per frame, named after the frames; checked before any frame is
// read, so that a batch does not end half-way on a name it could have foreseen.
class TStrips {
public:
    TStrips() = default;

    // Throws TReadSetupError on the first fault found. StripOf is called in here already and needs
    // folder_, which the initializer list has set by then.
    TStrips(const std::string& folder, const std::vector<std::string>& files) : folder_(folder)
    {
        std::error_code error;
        // A folder that already exists is no error. It has to exist before its name limit can be
        // asked for and a write to it tried.
        fs::create_directories(folder, error);
        if (error)
            throw TReadSetupError("--strips " + folder + ": " + error.message());
        // Where the system does not tell the longest name (-1), the writes will.
        const long nameMax = ::pathconf(folder.c_str(), _PC_NAME_MAX);
        // Strips drop the frames' folders, so a/1.png and b/1.png both map to 1.png.strip.bmp and
        // one would overwrite the other.
        std::map<std::string, std::string> writers;  // strip -> the frame it is of
        for (const std::string& file : files) {
            const std::string strip = StripOf(file);
            const std::string name = fs::path(strip).filename().string();
            // The suffix takes 10 bytes: with a limit of 255, a frame name of 246 bytes is
            // refused. Testing nameMax > 0 first keeps -1 from turning into a huge unsigned limit.
            if (nameMax > 0 && name.size() > static_cast<std::size_t>(nameMax))
                throw TReadSetupError("--strips: the strip of " + file + " would be named " + name +
                                      ", longer than the " + std::to_string(nameMax) +
                                      " bytes a file name may have in " + folder);
            // emplace leaves an existing entry alone, so on a clash earlier still names the first
            // frame and the message can tell both.
            const auto [earlier, added] = writers.emplace(strip, file);
            if (!added)
                throw TReadSetupError("--strips: " + earlier->second + " and " + file + " would both write " + strip);
        }
        // The strips share one folder, so trying the first one's path stands for the rest. With no
        // files there is nothing to try.
        if (!files.empty()) {
            try {
                CheckOutputFileWritable(StripOf(files.front()));
            } catch (const TOutputFileError& fault) {
                throw TReadSetupError(fault.what());
            }
        }
        // One look at each input, not one per strip and input: a batch may hold
        // thousands of frames.
        std::map<std::pair<dev_t, ino_t>, std::string> inputs;
        // Keyed by device and inode, so an input reached through a link or another spelling of its
        // path is still recognised. A file that stat cannot find is left out here and fails later,
        // when it is read.
        for (const std::string& file : files) {
            struct stat status {};
            if (file != StandardInputName && ::stat(file.c_str(), &status) == 0)
                inputs.emplace(std::make_pair(status.st_dev, status.st_ino), file);
        }
        for (const auto& [strip, file] : writers) {
            struct stat status {};
            // A strip that does not exist yet cannot be one of the inputs.
            if (::stat(strip.c_str(), &status) != 0)
                continue;
            // Example: the inputs a.png and out/a.png.strip.bmp with the strips folder out. The
            // strip of a.png is the second input, and writing it would destroy a frame of the same
            // batch.
            const auto input = inputs.find({status.st_dev, status.st_ino});
            if (input != inputs.end())
                throw TReadSetupError(strip + " is also an input (" + input->second + "): refusing to write over it");
        }
    }

    bool Wanted() const { return !folder_.empty(); }

    // With the folder out, frames/7.png gives out/7.png.strip.bmp. The result depends on the
    // folder and the name alone, so the checks above hold for the path written later.
    std::string StripOf(const std::string& file) const
    {
        const std::string name =
            file == StandardInputName ? StandardInputStripName : fs::path(file).filename().string();
        return (fs::path(folder_) / (name + StripSuffix)).string();
    }

private:
    std::string folder_;
};

// Holds references, so the bases, reading, labels and strips must outlive the batch; RunReadWith
// keeps them until its end.
struct TReadContext {
    const std::vector<TRecognizerWorkspace>& bases;
    const TFrameReading& reading;
    const TLabels& labels;
    // Kept apart from labels, so that a labels file without entries still gives each frame read a
    // verdict.
    bool labelled;
    const TStrips& strips;
};

// Keeps the faults of reading and of strip writing in the result instead of throwing them, which
// leaves the decision to RunReadWith: an unreadable frame is counted and the batch goes on, a
// failed strip ends it.
TFrameResult ReadFrameFile(const TReadContext& context, const std::string& fileName)
{
    TFrameResult result;
    result.file = fileName;
    try {
        const cv::Mat grey =
            fileName == StandardInputName ? ReadFrameFromDescriptor(STDIN_FILENO) : LoadFrame(fileName);
        const auto start = std::chrono::steady_clock::now();
        result.read = context.reading(context.bases, grey);
        const auto elapsed = std::chrono::steady_clock::now() - start;
        result.elapsedMSec = std::chrono::duration<double, std::milli>(elapsed).count();
    } catch (const std::exception& error) {  // the file's fault, or memory running out
        result.error = error.what();
        return result;
    }
    // A missing label is looked for first, so such a frame is NoLabel even when a number was
    // found. With the label 123, finding nothing gives NoNumber, 123 gives Exact and 124 gives
    // Wrong.
    if (context.labelled) {
        const std::optional<std::string_view> label = context.labels.Find(fileName);
        if (!label)
            result.verdict = TLabelVerdict::NoLabel;
        else if (!result.read.Found)
            result.verdict = TLabelVerdict::NoNumber;
        else
            result.verdict = result.read.Best.Text == *label ? TLabelVerdict::Exact : TLabelVerdict::Wrong;
    }
    // Found is not asked here: the likeliest line gets its strip even when it did not pass as a
    // number. A picture without width or height is skipped and is no fault.
    const TPicture& strip = result.read.Best.Strip;
    if (context.strips.Wanted() && strip.Width() > 0 && strip.Height() > 0) {
        try {
            WriteOutputFile(context.strips.StripOf(fileName), EncodeBmp24(strip));
            // Set after the write has succeeded, so a failed strip is never named in the JSON.
            result.strip = context.strips.StripOf(fileName);
        } catch (const std::exception& error) {
            result.stripError = error.what();
        }
    }
    return result;
}

// ---- the outputs -------------------------------------------------------------------

bool HasLine(const TFrameRead& read)
{
    // Not the same as Found: a line can be there without its text counting as a number, and its
    // box is then still shown.
    return !read.Candidates.empty();
}

// The number found, or "none".
std::string NumberWord(const TFrameRead& read)
{
    return read.Found ? read.Best.Text : "none";
}

// What the likeliest line read as, found or not; "read:-" when nothing was.
std::string ReadWord(const TFrameRead& read)
{
    return "read:" + (read.Best.Text.empty() ? "-" : read.Best.Text);
}

// A box at x 12, y 40, 180 wide and 32 high becomes "box:12,40,180x32"; without a line it is
// "box:-", so the field is there either way.
std::string BoxWord(const TFrameRead& read)
{
    if (!HasLine(read))
        return "box:-";
    const cv::Rect& box = read.Best.Line.Box;
    return "box:" + std::to_string(box.x) + "," + std::to_string(box.y) + "," + std::to_string(box.width) + "x" +
           std::to_string(box.height);
}

nlohmann::json BoxJson(const cv::Rect& box)
{
    return {{"x", box.x}, {"y", box.y}, {"width", box.width}, {"height", box.height}};
}

// Uses the same keys as the frame's own result for text, check digit, confidence and box, but the
// box here is always an object, while the frame's may be null.
nlohmann::json CandidateJson(const TCandidateRead& candidate)
{
    return {{"text", candidate.Text},
            {"check_digit", CheckDigitJson(CheckDigitOf(candidate.Text))},
            {"confidence", candidate.Confidence},
            {"votes", candidate.Votes},
            {"box", BoxJson(candidate.Line.Box)},
            {"digit_height", RoundedMeasure(candidate.Line.DigitHeight)},
            {"pitch", RoundedMeasure(candidate.Line.Pitch)},
            {"slant", RoundedMeasure(candidate.Line.Slant)},
            {"light_on_dark", candidate.Line.LightOnDark},
            {"marks", candidate.Line.Marks},
            {"score", candidate.Line.Score}};
}

// The frame's result; its strip's file when strips are written, its label and verdict
// when there are labels.
nlohmann::json ResultJson(const TFrameResult& result, bool stripsWanted, const TLabels* labels)
{
    // A failed frame has just these two keys. The return must stay ahead of the label part, which
    // dereferences a verdict that such a frame does not have.
    if (!result.error.empty())
        return {{"file", result.file}, {"error", result.error}};
    const TFrameRead& read = result.read;
    nlohmann::json json = {
        {"file", result.file},
        {"found", read.Found},
        {"number", read.Found ? nlohmann::json(read.Best.Text) : nlohmann::json(nullptr)},
        {"text", read.Best.Text},
        {"check_digit", CheckDigitJson(CheckDigitOf(read.Best.Text))},
        {"confidence", read.Best.Confidence},
        {"box", HasLine(read) ? BoxJson(read.Best.Line.Box) : nlohmann::json(nullptr)},
        {"elapsed_ms", RoundedMeasure(result.elapsedMSec)},
    };
    // The key is absent when no strips were asked for, and null when they were but this frame has
    // none.
    if (stripsWanted)
        json["strip"] = result.strip.empty() ? nlohmann::json(nullptr) : nlohmann::json(result.strip);
    if (labels != nullptr) {
        const std::optional<std::string_view> label = labels->Find(result.file);
        json["label"] = label ? nlohmann::json(*label) : nlohmann::json(nullptr);
        // Safe to dereference as long as labels are passed for labelled batches alone:
        // ReadFrameFile then sets a verdict on each frame it could read.
        json["verdict"] = VerdictWord(*result.verdict);
    }
    // Made an array from the start, so a frame without candidates gives [] and not null.
    nlohmann::json candidates = nlohmann::json::array();
    for (const TCandidateRead& candidate : read.Candidates)
        candidates.push_back(CandidateJson(candidate));
    json["candidates"] = std::move(candidates);
    return json;
}

void WriteResult(std::ostream& out, const TFrameResult& result, const TReadContext& context, TOutputFormat format)
{
    const TFrameRead& read = result.read;
    switch (format) {
    case TOutputFormat::Text:
        // Text output has no line for a failed frame; RunReadWith tells of it on the error stream.
        if (!result.error.empty())
            return;
        out << EscapeControls(result.file) << '\t' << NumberWord(read) << '\t' << ReadWord(read) << '\t'
            << CheckDigitWord(CheckDigitOf(read.Best.Text)) << "\tconfidence:" << read.Best.Confidence << '\t'
            << BoxWord(read);
        if (result.verdict)
            out << '\t' << VerdictWord(*result.verdict);
        out << '\n';
        return;
    case TOutputFormat::Csv: {
        if (!result.error.empty()) {
            // A row has twelve fields, file first and error last, and the commas stand for the
            // empty ones between. A change of columns must be made here, in the full row below and
            // in ReadCsvHeader together.
            out << CsvField(result.file) << ",,,,,,,,,,," << CsvField(result.error) << '\n';
            return;
        }
        const nlohmann::json check = CheckDigitJson(CheckDigitOf(read.Best.Text));
        const cv::Rect& box = read.Best.Line.Box;
        out << CsvField(result.file) << ',' << (read.Found ? read.Best.Text : "") << ',' << read.Best.Text << ','
            << (check.is_null() ? "" : check.dump()) << ',' << read.Best.Confidence << ',';
        // Four empty fields keep the later columns in place; zeros would look like a real box.
        if (HasLine(read))
            out << box.x << ',' << box.y << ',' << box.width << ',' << box.height << ',';
        else
            out << ",,,,";
        // The time goes through JSON, so it is spelled as in the JSON output whatever number
        // format the stream has. The last comma leaves the error field empty.
        out << (result.verdict ? VerdictWord(*result.verdict) : "") << ','
            << nlohmann::json(RoundedMeasure(result.elapsedMSec)).dump() << ",\n";
        return;
    }
    case TOutputFormat::Json:
        // An indent of -1 puts the whole object on one line, so the output holds one JSON object
        // per line.
        out << ResultJson(result, context.strips.Wanted(), context.labelled ? &context.labels : nullptr)
                   .dump(-1, ' ', false, Lossy)
            << '\n';
        return;
    }
}

// ---- the summary -------------------------------------------------------------------

struct TTally {
    // Counted by the caller, not by Add; Summary subtracts failed from it, so each Add needs its
    // own increment.
    std::size_t frames = 0;
    std::size_t failed = 0;
    std::size_t found = 0;
    std::size_t verdicts[4] = {};  // by TLabelVerdict

    // A failed frame counts neither as found nor under a verdict. With labels, the four verdicts
    // therefore add up to the frames read.
    void Add(const TFrameResult& result)
    {
        if (!result.error.empty()) {
            ++failed;
            return;
        }
        found += result.read.Found;
        if (result.verdict)
            ++verdicts[static_cast<int>(*result.verdict)];
    }
};

std::string Counted(std::size_t count, const char* one, const char* many)
{
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// Ten frames in 2 seconds, one failed and seven with a number, without labels: "9 of 10 frames
// read, 7 with a number, 2 with none, 1 failure, 5 frames/s".
std::string Summary(const TTally& tally, bool labelled, double seconds)
{
    const std::size_t read = tally.frames - tally.failed;
    std::string summary = std::to_string(read) + " of " + std::to_string(tally.frames) + " frames read";
    if (labelled) {
        const auto verdicts = [&](TLabelVerdict verdict) { return tally.verdicts[static_cast<int>(verdict)]; };
        summary += ": " + std::to_string(verdicts(TLabelVerdict::Exact)) + " exactly as labelled, " +
                   Counted(verdicts(TLabelVerdict::Wrong), "wrong number", "wrong numbers") + ", " +
                   std::to_string(verdicts(TLabelVerdict::NoNumber)) + " with no number, " +
                   std::to_string(verdicts(TLabelVerdict::NoLabel)) + " without a label;";
    } else {
        summary += ", " + std::to_string(tally.found) + " with a number, " + std::to_string(read - tally.found) +
                   " with none,";
    }
    char rate[32];
    // Failed frames count towards the rate too. A time of zero gives 0 instead of a division by
    // zero.
    std::snprintf(rate, sizeof rate, "%.0f", seconds > 0 ? tally.frames / seconds : 0.0);
    return summary + " " + Counted(tally.failed, "failure", "failures") + ", " + rate + " frames/s";
}

} // namespace

// The returned function captures the options by value, so it does not depend on the arguments
// living on. On failure the reason has been reported and the result is empty.
std::optional<TFrameReading> FrameReadingOrReport(const TDigitHeights& heights, const TLineReaderOptions& lines,
                                                  std::ostream& err)
{
    TFrameReadOptions reading;
    reading.Search.MinDigitHeight = heights.Min.value_or(reading.Search.MinDigitHeight);
    reading.Search.MaxDigitHeight = heights.Max.value_or(reading.Search.MaxDigitHeight);
    // Returns before a model is looked for, so reading by templates works without a model file.
    if (lines.Reader == TLineReader::Templates)
        return [reading](const std::vector<TRecognizerWorkspace>& bases, const cv::Mat& grey) {
            return ReadFrame(bases, grey, reading);
        };
    // Shared, so that copies of the returned function use one loaded net and keep it alive.
    std::shared_ptr<const TLineNet> net;
    try {
        net = std::make_shared<const TLineNet>(
            lines.ModelFile.empty() ? FindDataFile(LineNetModelName, "line model", "--model") : lines.ModelFile);
    } catch (const std::exception& error) {  // TLineNetError, TBaseFileError
        Report(err, error.what());
        return std::nullopt;
    }
    // The bases are ignored here, which is why FrameBasesOrReport may pass an empty vector for
    // this reader.
    if (lines.Reader == TLineReader::Net)
        return [reading, net](const std::vector<TRecognizerWorkspace>&, const cv::Mat& grey) {
            return ReadFrame(*net, grey, reading);
        };
    return [reading, net](const std::vector<TRecognizerWorkspace>& bases, const cv::Mat& grey) {
        return ReadFrame(bases, *net, grey, reading);
    };
}

// An empty vector is a success and an empty optional a reported failure, so callers must test the
// optional, not the vector's size.
std::optional<std::vector<TRecognizerWorkspace>> FrameBasesOrReport(const TLineReaderOptions& lines,
                                                                    const std::vector<std::string>& baseFiles,
                                                                    std::ostream& err)
{
    if (lines.Reader == TLineReader::Net)
        return std::vector<TRecognizerWorkspace>();
    return LoadFrameBasesOrReport(baseFiles, err);
}

std::optional<TLoadedFrameReading> LoadedFrameReadingOrReport(const TDigitHeights& heights,
                                                              const TLineReaderOptions& lines,
                                                              const std::vector<std::string>& baseFiles,
                                                              std::ostream& err)
{
    std::optional<TFrameReading> reading = FrameReadingOrReport(heights, lines, err);
    if (!reading)
        return std::nullopt;
    std::optional<std::vector<TRecognizerWorkspace>> bases = FrameBasesOrReport(lines, baseFiles, err);
    if (!bases)
        return std::nullopt;
    // The returned function owns the bases through this pointer, so its caller has nothing else to
    // keep, and copies of it do not copy the bases.
    const auto loaded = std::make_shared<const std::vector<TRecognizerWorkspace>>(std::move(*bases));
    return [reading = std::move(*reading), loaded](const cv::Mat& grey) { return reading(*loaded, grey); };
}

// The decoded flag tells two failures apart: false with an error means that the bytes gave no
// picture, true with an error that the reading of the picture failed.
std::string FrameBytesReadJson(const std::string& name, const std::vector<std::uint8_t>& bytes,
                               const TLoadedFrameReading& reading, bool& decoded)
{
    TFrameResult result;
    result.file = name;
    decoded = false;
    try {
        const cv::Mat grey = DecodeFrame(bytes);
        decoded = true;
        const auto start = std::chrono::steady_clock::now();
        result.read = reading(grey);
        result.elapsedMSec = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    } catch (const std::exception& error) {  // the bytes' fault, or memory running out
        result.error = error.what();
    }
    return ResultJson(result, false, nullptr).dump(-1, ' ', false, Lossy);
}

int RunRead(const TReadOptions& options, std::ostream& out, std::ostream& err)
{
    const std::optional<TFrameReading> reading = FrameReadingOrReport(options.Heights, options.Lines, err);
    return reading ? RunReadWith(options, *reading, out, err) : ExitFailure;
}

// The options must name the reader that the reading was built for, since they decide whether bases
// are loaded. Returns ExitFailure when the setup or the output fails, and ExitBadInput when the
// batch ran to its end but some input could not be used.
int RunReadWith(const TReadOptions& options, const TFrameReading& reading, std::ostream& out, std::ostream& err)
{
    const std::optional<std::vector<TRecognizerWorkspace>> bases =
        FrameBasesOrReport(options.Lines, options.BaseFiles, err);
    if (!bases)
        return ExitFailure;
    // The first read would use up the stream and leave nothing for a second.
    if (std::count(options.Inputs.begin(), options.Inputs.end(), StandardInputName) > 1) {
        Report(err, "standard input (-) can be read only once");
        return ExitFailure;
    }
    std::vector<std::string> faults;
    // Faults found here do not stop the run: the files that were found are still read, and the
    // faults turn the exit code into ExitBadInput at the end.
    const std::vector<std::string> files = ExpandInputs(options.Inputs, faults, FrameFiles);
    TLabels labels;
    TStrips strips;
    // Done before anything goes to out, so a refused run leaves no header or half a result behind.
    try {
        if (!options.LabelsFile.empty())
            labels = TLabels(options.LabelsFile);
        if (!options.StripsFolder.empty())
            strips = TStrips(options.StripsFolder, files);
    } catch (const std::runtime_error& error) {  // TLabelsError, TReadSetupError, a file system's fault
        Report(err, error.what());
        return ExitFailure;
    }
    for (const std::string& fault : faults)
        Report(err, fault);
    const TReadContext context{*bases, reading, labels, !options.LabelsFile.empty(), strips};

    const auto start = std::chrono::steady_clock::now();
    if (options.Format == TOutputFormat::Csv)
        out << ReadCsvHeader << '\n';
    TTally tally;
    TProgressBar progress(err, files.size(), options.Progress);
    const bool written = RunOrdered(
        IndexesBelow(files.size()), WorkerCount(options.Jobs, files.size()),
        [&](std::size_t i) { return ReadFrameFile(context, files[i]); },
        [&](const TFrameResult& result) {
            ++tally.frames;
            tally.Add(result);
            // The bar and the message share the error stream, so the bar is finished before the
            // message is written.
            if (!result.error.empty()) {
                progress.Finish();
                Report(err, result.file + ": " + result.error);
            }
            // Called for failed frames too, since CSV and JSON carry the error in the frame's own
            // row or object.
            WriteResult(out, result, context, options.Format);
            // Each result as soon as it is known, and a reader that went away (a closed
            // pipe, with SIGPIPE ignored) ends the batch instead of letting it run on.
            const bool flushed = static_cast<bool>(out.flush());
            if (!result.stripError.empty()) {
                progress.Finish();
                Report(err, result.stripError);
            }
            progress.Show(tally.frames);
            // False ends the batch. A frame that could not be read does not make it false.
            return flushed && result.stripError.empty();
        });
    progress.Finish();
    if (!written)
        return ExitFailure;  // the caller tells why the output failed; a strip's fault is told above

    // Wall time of the whole batch, with decoding and output, so the rate is not the sum of the
    // frames' own reading times.
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    Report(err, Summary(tally, context.labelled, seconds));
    // One unreadable frame among ten gives ExitBadInput although nine results were written. Wrong
    // numbers and missing labels do not change the exit code.
    return tally.failed > 0 || !faults.empty() ? ExitBadInput : ExitSuccess;
}
