// frame_accuracy: how the frame reader reads generated frames of wagons it was not
// tuned on, per condition: exact reads of frames that show the whole number, by
// polarity, digit height, font and paint (solid, stencilled, split); false numbers in frames that show part of it or
// none; the time a read takes on one core, by frame size; and strips of other sizes,
// contrasts and polarity than the shipped captures.
//
// Every frame goes through the same file decoding as `railnum read` (PNG or JPEG
// bytes, as the scene stores them). Frames are rendered and read on every core; each
// read is timed by the thread's own processor clock, so the times are one core's.


#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <CLI/CLI.hpp>
#include <opencv2/imgproc.hpp>

#include "BenchSupport.h"
#include "FrameReaders.h"
#include "PaintShareOptions.h"
#include "WhereLost.h"
#include "engine/CompSym.h"
#include "engine/RecognizerWorkspace.h"
#include "reader/FrameFile.h"
#include "reader/FrameReader.h"
#include "scenes/SceneFile.h"
#include "scenes/SceneRenderer.h"
#include "scenes/SceneRun.h"
#include "training/CaptureRenderer.h"
#include "training/Random.h"

namespace {

// One row of a result table. A frame in which no number was found raises only Frames and
// Milliseconds, so Exact + Wrong is at most Frames and the remainder is frames left unread.
struct TTally {
    int Frames = 0;
    int Exact = 0;
    int Wrong = 0;  // a number whose check digit holds, but not the wagon's
    double Milliseconds = 0;

    // The bools add as 0 or 1. Found and right raises Exact, found but not right raises Wrong, and
    // a right text that the reader did not accept (found false) raises neither.
    void Add(bool found, bool right, double milliseconds)
    {
        ++Frames;
        Exact += found && right;
        Wrong += found && !right;
        Milliseconds += milliseconds;
    }
};

using TTable = std::map<std::string, TTally>;

// Filled by the callbacks of ReadScenes from several threads, so every change to it is made while
// Mutex is held. A frame showing the whole number is counted in BySize, the three WholeBy tables
// and WholeLost; any other frame in BySize and NotWhole.
struct TFigures {
    std::mutex Mutex;
    TTable WholeByCondition;  // polarity, height band
    TTable WholeByFont;
    TTable WholeByPaint;      // solid, stencilled, split
    TTable NotWhole;          // by visibility
    TTable BySize;            // every frame
    std::map<std::string, int> WholeLost;  // frames showing the whole number, by where its read was lost
    // Stays null unless --candidates is given. The stream belongs to main and has to outlive the
    // reading.
    std::ostream* Candidates = nullptr;    // every line read, for tuning the reader's judgement
};

// Writes one CSV row per line read, its fields in the order of the header main writes; change the
// two together. The caller holds the figures' mutex, which keeps rows of different threads from
// mixing.
void WriteCandidates(std::ostream& out, std::uint64_t wagon, const TWagonScene& scene, const TSceneFrame& frame,
                     const TFrameRead& read)
{
    // The last field is 1 only for the final candidate of a read that found a number. It is told
    // by address, so the loop has to go by reference: a copy would never match.
    for (const TCandidateRead& candidate : read.Candidates)
        out << wagon << ',' << frame.Truth.Frame << ',' << ToString(frame.Truth.Visibility) << ','
            << SceneFonts()[static_cast<std::size_t>(scene.Font)].Name << ',' << scene.DigitHeight << ','
            << scene.Number << ',' << candidate.Text << ',' << candidate.CheckDigitHolds << ','
            << candidate.Confidence << ',' << candidate.Votes << ',' << candidate.Line.Marks << ','
            << candidate.Line.FilledMarks << ',' << OnNumber(candidate.Line, frame.Truth.NumberBox) << ','
            << (read.Found && &candidate == &read.Candidates.back()) << '\n';
}

// Prints a Markdown table, rows in the map's key order, then a line of totals. exactWanted changes
// only the heading of the third column, not what is counted. With 200 frames, 150 exact and 3
// wrong, a row shows 75.0 % and 3 (1.50 %).
void PrintTable(const char* title, const char* key, const TTable& table, bool exactWanted)
{
    std::printf("\n%s\n\n| %s | frames | %s | wrong numbers | ms per frame |\n|---|---|---|---|---|\n", title, key,
                exactWanted ? "exact" : "the wagon's number");
    // Sums are kept rather than averages, so the last line weighs each frame equally: one frame of
    // 10 ms and nine of 20 ms give 19.00, not 15.00.
    TTally total;
    for (const auto& [name, tally] : table) {
        std::printf("| %s | %d | %.1f %% | %d (%.2f %%) | %.2f |\n", name.c_str(), tally.Frames,
                    100.0 * tally.Exact / std::max(1, tally.Frames), tally.Wrong,
                    100.0 * tally.Wrong / std::max(1, tally.Frames), tally.Milliseconds / std::max(1, tally.Frames));
        total.Frames += tally.Frames;
        total.Exact += tally.Exact;
        total.Wrong += tally.Wrong;
        total.Milliseconds += tally.Milliseconds;
    }
    // An empty table still gets this line; max(1, ...) turns its division by zero frames into
    // plain zeros.
    std::printf("| all | %d | %.1f %% | %d (%.2f %%) | %.2f |\n", total.Frames,
                100.0 * total.Exact / std::max(1, total.Frames), total.Wrong,
                100.0 * total.Wrong / std::max(1, total.Frames), total.Milliseconds / std::max(1, total.Frames));
}

// Reads the generated frames through the callback below and sorts each result into the tables. The
// reader is called from several threads at once, so it must bear concurrent calls.
void ReadScenes(const TReader& reader, const TFrameReadOptions& reading, TSceneOptions options, std::uint64_t seed,
                int wagons, unsigned threads, TFigures& figures)
{
    ForEachSceneFrame(options, seed, static_cast<std::uint64_t>(wagons), threads,
                      [&](std::uint64_t wagon, const TWagonScene& scene, const TSceneFrame& frame) {
            // As its file stores it, decoded as the tool decodes files.
            const cv::Mat grey = DecodeFrame(EncodeSceneFrame(scene.Camera, frame.Image));
            // The clock starts after the decoding and stops before the search for lost lines, so
            // only the reader is timed. It counts the calling thread alone; work handed to other
            // threads would not show.
            const double start = ThreadMilliseconds();
            const TFrameRead read = reader(grey, reading);
            const double spent = ThreadMilliseconds() - start;
            // Compares the best text whether or not the reader accepted it; TTally::Add combines
            // this with Found.
            const bool right = read.Best.Text == scene.Number;
            const std::string size = std::to_string(scene.Size.Width) + " x " + std::to_string(scene.Size.Height);
            // Searches the frame for lines a second time, with the same search options the reader
            // had. It is done before the lock is taken, so that threads do not wait for one
            // another's searches. The empty string for other frames is never counted.
            const std::string lost =
                frame.Truth.Visibility == TVisibility::Whole
                    ? WhereLost(FindNumberLines(grey, reading.Search), read, reading, scene.Number, frame.Truth.NumberBox)
                    : std::string();
            // Held to the end of the callback, since operator[] may insert rows into the shared
            // maps and the candidates go to one stream.
            const std::lock_guard<std::mutex> lock(figures.Mutex);
            if (figures.Candidates != nullptr)
                WriteCandidates(*figures.Candidates, wagon, scene, frame, read);
            figures.BySize[size].Add(read.Found, right, spent);
            if (frame.Truth.Visibility == TVisibility::Whole) {
                // The key joins polarity and height band: a digit height of 20 falls under "18-23
                // px". A height outside the bands gets a row of its own, such as "45 px".
                figures.WholeByCondition[std::string(ToString(PolarityOf(scene))) + ", " +
                                         HeightBand(scene.DigitHeight)]
                    .Add(read.Found, right, spent);
                figures.WholeByFont[SceneFonts()[static_cast<std::size_t>(scene.Font)].Name].Add(read.Found, right,
                                                                                                   spent);
                figures.WholeByPaint[LetteringOf(scene)].Add(read.Found, right, spent);
                // Counted for each whole-number frame, read rightly or not, so these counts add up
                // to the number of such frames.
                ++figures.WholeLost[lost];
            } else {
                // A partly shown number can still be given correctly, and then counts as Exact;
                // hence the different column heading for this table.
                figures.NotWhole[ToString(frame.Truth.Visibility)].Add(read.Found, right, spent);
            }
    });
}

// Captures of the shipped kind, made other than the shipped ones: digits 11 to 13 rows
// high, at low contrast, and light on dark.
void ReadOtherStrips(const TReader& reader, std::uint64_t seed, int count, TTable& table)
{
    TDigitFont font(DefaultFontFile);
    struct TCondition {
        const char* Name;
        double Scale;
        bool LowContrast;
        bool Inverted;
    };
    // The scales are applied to digits 12 rows high: 12 x 11/12 gives 11 rows, 12 x 13/12 gives
    // 13. The .0 matters, as 11 / 12 in integers would be 0.
    static constexpr TCondition Conditions[] = {
        {"digits 11 px", 11.0 / 12, false, false}, {"digits 12 px", 1.0, false, false},
        {"digits 13 px", 13.0 / 12, false, false}, {"paint 90 on body 150", 1.0, true, false},
        {"light on dark", 1.0, false, true},
    };
    // Default options: --min-height and --max-height act on the scene frames only, not on these
    // strips.
    const TFrameReadOptions reading;
    for (const TCondition& condition : Conditions) {
        TTally& tally = table[condition.Name];
        for (int n = 1; n <= count; ++n) {
            // Reseeded for each capture, so capture n draws the same style and number in every
            // condition and the rows can be compared. With seed 9001 the first capture uses 9002.
            TRandom random(seed + static_cast<std::uint64_t>(n));
            TCaptureStyle style = RandomStyle(random);
            // The levels are replaced after the style is drawn, so the number drawn next does not
            // depend on the condition.
            if (condition.LowContrast) {
                style.DigitLevel = 90;
                style.BodyLevel = 150;
            }
            const std::string number = RandomWagonNumber(random);
            const TPicture capture = RenderCapture(font, number, style, random);
            cv::Mat grey(capture.Height(), capture.Width(), CV_8UC1);
            // Only the low byte of each pixel is kept as its grey level.
            for (int y = 0; y < capture.Height(); ++y)
                for (int x = 0; x < capture.Width(); ++x)
                    grey.at<std::uint8_t>(y, x) = static_cast<std::uint8_t>(capture.Pixel(x, y) & 0xFFu);
            if (condition.Scale != 1.0)
                cv::resize(grey, grey, cv::Size(), condition.Scale, condition.Scale, cv::INTER_AREA);
            // Swaps dark and light: paint at 60 becomes 195.
            if (condition.Inverted)
                grey = 255 - grey;
            const double start = ThreadMilliseconds();
            const TFrameRead read = reader(grey, reading);
            // Exact when the strip reads as the number, found or not: these numbers'
            // first digits are any, and the reader gives no number that starts 0 or 1.
            const bool right = read.Best.Text == number;
            // A right text counts as exact even when Found is false, because (true, true) is
            // passed. A wrong text that was not accepted passes (false, false) and adds only to
            // the frames and the time.
            tally.Add(read.Found || right, right, ThreadMilliseconds() - start);
        }
    }
}

} // namespace

// Parses the options, loads the bases, reads the scene frames on several threads, prints the
// tables, and then reads the strips on this thread alone.
int main(int argc, char** argv)
{
    CLI::App app("Measures the frame reader on generated frames and strips it was not tuned on.", "frame_accuracy");
    std::vector<std::string> baseFiles = ShippedFrameBaseFiles();
    std::uint64_t seed = 9001;
    int wagons = 200;
    int framesPerWagon = 12;
    int strips = 400;
    // hardware_concurrency may return 0 when the count is unknown, so at least one thread is asked
    // for.
    unsigned threads = std::max(1u, std::thread::hardware_concurrency());
    std::vector<std::string> fontNames;
    TSceneOptions options;
    std::string candidatesFile;
    TReaderChoice reading;
    AddReaderOptions(app, reading);
    app.add_option("--base", baseFiles, "Template bases, the first read with first")->capture_default_str();
    app.add_option("--seed", seed, "Seed of the wagons (keep it apart from the seeds tuned or trained on)")
        ->capture_default_str();
    app.add_option("--wagons", wagons, "Wagons")->check(CLI::PositiveNumber)->capture_default_str();
    app.add_option("--frames-per-wagon", framesPerWagon, "Frames per wagon")->check(CLI::Range(1, 1000))
        ->capture_default_str();
    app.add_option("--strips", strips, "Strips per strip condition")->check(CLI::NonNegativeNumber)
        ->capture_default_str();
    app.add_option("--threads", threads, "Threads")->check(CLI::PositiveNumber)->capture_default_str();
    app.add_option("--fonts", fontNames, "Only these faces (default: all of " + SceneFontNames() + ")")
        ->delimiter(',');
    AddPaintShareOptions(app, options);
    TFrameReadOptions frameReading;
    app.add_option("--min-height", frameReading.Search.MinDigitHeight, "Least digit height looked for in the frames")
        ->capture_default_str();
    app.add_option("--max-height", frameReading.Search.MaxDigitHeight,
                   "Greatest digit height looked for (default: the frame's height)");
    app.add_option("--candidates", candidatesFile, "Write every line read to this CSV file, for tuning");
    // Returns from main here on a bad option or --help, so the code below sees only values that
    // passed their checks.
    CLI11_PARSE(app, argc, argv);

    try {
        // The engine's loader keeps what a short or missing file does not hold.
        const std::vector<TRecognizerWorkspace> bases = LoadBases(baseFiles);
        // The "templates" and "both" readers keep a reference to bases, so bases is declared first
        // and destroyed last.
        const TReader reader = ReaderOf(reading.Name, bases, reading.Model);
        options.FramesPerWagon = framesPerWagon;
        for (const std::string& name : fontNames)
            options.Fonts.push_back(SceneFontIndex(name));
        TFigures figures;
        std::ofstream candidates;
        // Opened before any frame is read, so a path that cannot be written ends the run at once
        // rather than after the long part.
        if (!candidatesFile.empty()) {
            candidates.open(candidatesFile);
            if (!candidates)
                throw std::runtime_error("cannot write " + candidatesFile);
            candidates << "wagon,frame,visible,font,digit_height,number,text,check_digit,confidence,votes,marks,"
                          "filled_marks,on_number,found\n";
            figures.Candidates = &candidates;
        }
        // The tables are read below without the mutex, which requires that no callback is still
        // running once this returns.
        ReadScenes(reader, frameReading, options, seed, wagons, threads, figures);
        std::printf("frame_accuracy: reader %s, bases %s, seed %llu, %d wagons of %d frames, stencil share %.2f, split "
                    "share %.2f\n",
                    reading.Name.c_str(), Listed(baseFiles).c_str(), static_cast<unsigned long long>(seed), wagons,
                    framesPerWagon, options.StencilShare, options.SplitShare);
        PrintTable("Frames showing the whole number", "polarity, digit height", figures.WholeByCondition, true);
        PrintTable("Frames showing the whole number, by font", "font", figures.WholeByFont, true);
        PrintTable("Frames showing the whole number, by paint", "paint", figures.WholeByPaint, true);
        std::printf("\nFrames showing the whole number, by where the read was lost\n\n| where | frames |\n|---|---|\n");
        for (const auto& [where, frames] : figures.WholeLost)
            std::printf("| %s | %d |\n", where.c_str(), frames);
        PrintTable("Frames showing part of the number or none (a number given is wrong unless it is the wagon's)",
                   "visibility", figures.NotWhole, false);
        // Holds frames of every visibility, so its exact share is also taken over frames that do
        // not show the whole number.
        PrintTable("Every frame, by size (time on one core)", "frame size", figures.BySize, true);
        // --strips 0 leaves this table out altogether.
        if (strips > 0) {
            TTable table;
            ReadOtherStrips(reader, seed, strips, table);
            PrintTable("Captures of the shipped kind, drawn otherwise", "condition", table, true);
        }
    } catch (const std::exception& error) {
        std::cerr << "frame_accuracy: " << error.what() << '\n';
        return 1;
    }
    return 0;
}
