// frame_accuracy: how the frame reader reads generated frames of wagons it was not
// tuned on, per condition: exact reads of frames that show the whole number, by
// polarity, digit height and font; false numbers in frames that show part of it or
// none; the time a read takes on one core, by frame size; and strips of other sizes,
// contrasts and polarity than the shipped captures.
//
// Every frame goes through the same file decoding as `railnum read` (PNG or JPEG
// bytes, as the scene stores them). Frames are rendered and read on every core; each
// read is timed by the thread's own processor clock, so the times are one core's.

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <CLI/CLI.hpp>
#include <opencv2/imgproc.hpp>

#include "CaptureRenderer.h"
#include "CompSym.h"
#include "FrameFile.h"
#include "FrameReader.h"
#include "Random.h"
#include "RecognizerWorkspace.h"
#include "SceneFile.h"
#include "SceneRenderer.h"
#include "SceneRun.h"

namespace {

double ThreadMilliseconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

// Digit heights in the bands the figures are given for.
std::string HeightBand(int height)
{
    static constexpr int Bands[][2] = {{14, 17}, {18, 23}, {24, 31}, {32, 40}};
    for (const auto& band : Bands)
        if (height >= band[0] && height <= band[1])
            return std::to_string(band[0]) + "-" + std::to_string(band[1]) + " px";
    return std::to_string(height) + " px";
}

struct TTally {
    int Frames = 0;
    int Exact = 0;
    int Wrong = 0;  // a number whose check digit holds, but not the wagon's
    double Milliseconds = 0;

    void Add(bool found, bool right, double milliseconds)
    {
        ++Frames;
        Exact += found && right;
        Wrong += found && !right;
        Milliseconds += milliseconds;
    }
};

using TTable = std::map<std::string, TTally>;

struct TFigures {
    std::mutex Mutex;
    TTable WholeByCondition;  // polarity, height band
    TTable WholeByFont;
    TTable NotWhole;          // by visibility
    TTable BySize;            // every frame
};

void PrintTable(const char* title, const char* key, const TTable& table, bool exactWanted)
{
    std::printf("\n%s\n\n| %s | frames | %s | wrong numbers | ms per frame |\n|---|---|---|---|---|\n", title, key,
                exactWanted ? "exact" : "the wagon's number");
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
    std::printf("| all | %d | %.1f %% | %d (%.2f %%) | %.2f |\n", total.Frames,
                100.0 * total.Exact / std::max(1, total.Frames), total.Wrong,
                100.0 * total.Wrong / std::max(1, total.Frames), total.Milliseconds / std::max(1, total.Frames));
}

void ReadScenes(const TRecognizerWorkspace& base, std::uint64_t seed, int wagons, int framesPerWagon,
                unsigned threads, TFigures& figures)
{
    TSceneOptions options;
    options.FramesPerWagon = framesPerWagon;
    ForEachSceneFrame(options, seed, static_cast<std::uint64_t>(wagons), threads,
                      [&](std::uint64_t, const TWagonScene& scene, const TSceneFrame& frame) {
            // As its file stores it, decoded as the tool decodes files.
            const cv::Mat grey = DecodeFrame(EncodeSceneFrame(scene.Camera, frame.Image));
            const double start = ThreadMilliseconds();
            const TFrameRead read = ReadFrame(base, grey);
            const double spent = ThreadMilliseconds() - start;
            const bool right = read.Best.Text == scene.Number;
            const std::string size = std::to_string(scene.Size.Width) + " x " + std::to_string(scene.Size.Height);
            const std::lock_guard<std::mutex> lock(figures.Mutex);
            figures.BySize[size].Add(read.Found, right, spent);
            if (frame.Truth.Visibility == TVisibility::Whole) {
                figures.WholeByCondition[std::string(ToString(PolarityOf(scene))) + ", " +
                                         HeightBand(scene.DigitHeight)]
                    .Add(read.Found, right, spent);
                figures.WholeByFont[SceneFonts()[static_cast<std::size_t>(scene.Font)].Name].Add(read.Found, right,
                                                                                                   spent);
            } else {
                figures.NotWhole[ToString(frame.Truth.Visibility)].Add(read.Found, right, spent);
            }
    });
}

// Captures of the shipped kind, made other than the shipped ones: digits 11 to 13 rows
// high, at low contrast, and light on dark.
void ReadOtherStrips(const TRecognizerWorkspace& base, std::uint64_t seed, int count, TTable& table)
{
    TDigitFont font(DefaultFontFile);
    struct TCondition {
        const char* Name;
        double Scale;
        bool LowContrast;
        bool Inverted;
    };
    static constexpr TCondition Conditions[] = {
        {"digits 11 px", 11.0 / 12, false, false}, {"digits 12 px", 1.0, false, false},
        {"digits 13 px", 13.0 / 12, false, false}, {"paint 90 on body 150", 1.0, true, false},
        {"light on dark", 1.0, false, true},
    };
    for (const TCondition& condition : Conditions) {
        TTally& tally = table[condition.Name];
        for (int n = 1; n <= count; ++n) {
            TRandom random(seed + static_cast<std::uint64_t>(n));
            TCaptureStyle style = RandomStyle(random);
            if (condition.LowContrast) {
                style.DigitLevel = 90;
                style.BodyLevel = 150;
            }
            const std::string number = RandomWagonNumber(random);
            const TPicture capture = RenderCapture(font, number, style, random);
            cv::Mat grey(capture.Height(), capture.Width(), CV_8UC1);
            for (int y = 0; y < capture.Height(); ++y)
                for (int x = 0; x < capture.Width(); ++x)
                    grey.at<std::uint8_t>(y, x) = static_cast<std::uint8_t>(capture.Pixel(x, y) & 0xFFu);
            if (condition.Scale != 1.0)
                cv::resize(grey, grey, cv::Size(), condition.Scale, condition.Scale, cv::INTER_AREA);
            if (condition.Inverted)
                grey = 255 - grey;
            const double start = ThreadMilliseconds();
            const TFrameRead read = ReadFrame(base, grey);
            // Exact when the strip reads as the number, found or not: these numbers'
            // first digits are any, and the reader gives no number that starts 0 or 1.
            const bool right = read.Best.Text == number;
            tally.Add(read.Found || right, right, ThreadMilliseconds() - start);
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    CLI::App app("Measures the frame reader on generated frames and strips it was not tuned on.", "frame_accuracy");
    std::string baseFile = RAILNUM_DATA_DIR "/baza.dat";
    std::uint64_t seed = 9001;
    int wagons = 200;
    int framesPerWagon = 12;
    int strips = 400;
    unsigned threads = std::max(1u, std::thread::hardware_concurrency());
    app.add_option("--base", baseFile, "Template base")->capture_default_str();
    app.add_option("--seed", seed, "Seed of the wagons (keep it apart from the seeds tuned or trained on)")
        ->capture_default_str();
    app.add_option("--wagons", wagons, "Wagons")->check(CLI::PositiveNumber)->capture_default_str();
    app.add_option("--frames-per-wagon", framesPerWagon, "Frames per wagon")->check(CLI::Range(1, 1000))
        ->capture_default_str();
    app.add_option("--strips", strips, "Strips per strip condition")->check(CLI::NonNegativeNumber)
        ->capture_default_str();
    app.add_option("--threads", threads, "Threads")->check(CLI::PositiveNumber)->capture_default_str();
    CLI11_PARSE(app, argc, argv);

    try {
        // The engine's loader keeps what a short or missing file does not hold.
        if (!std::filesystem::is_regular_file(baseFile) || std::filesystem::file_size(baseFile) != SymbolBaseSize)
            throw std::runtime_error(baseFile + " is not a template base of 60080 bytes");
        TRecognizerWorkspace base;
        LoadSymbolBase(*base, baseFile);
        TFigures figures;
        ReadScenes(base, seed, wagons, framesPerWagon, threads, figures);
        std::printf("frame_accuracy: base %s, seed %llu, %d wagons of %d frames\n", baseFile.c_str(),
                    static_cast<unsigned long long>(seed), wagons, framesPerWagon);
        PrintTable("Frames showing the whole number", "polarity, digit height", figures.WholeByCondition, true);
        PrintTable("Frames showing the whole number, by font", "font", figures.WholeByFont, true);
        PrintTable("Frames showing part of the number or none (a number given is wrong unless it is the wagon's)",
                   "visibility", figures.NotWhole, false);
        PrintTable("Every frame, by size (time on one core)", "frame size", figures.BySize, true);
        if (strips > 0) {
            TTable table;
            ReadOtherStrips(base, seed, strips, table);
            PrintTable("Captures of the shipped kind, drawn otherwise", "condition", table, true);
        }
    } catch (const std::exception& error) {
        std::cerr << "frame_accuracy: " << error.what() << '\n';
        return 1;
    }
    return 0;
}
