// locator_accuracy: how often the locator finds the number's line in pictures it was
// not tuned on: frames of the track-side camera (digits 10 to 40 px high) and photos
// as phones and yard cameras take them (square on, in perspective, through a fisheye,
// cropped tight round the number; up to 3840 x 2160, digits up to 300 px high), by
// digit height and kind of picture; what the reader then makes of them; how often it
// gives a number where the side carries no eight-digit one (another railway's seven or
// eleven digits, or none and a date stamped on the picture); and the locator's time on
// one core by picture size.
//
// Every picture is stored as its file would be (PNG, or JPEG at the camera's quality)
// and decoded as `railnum read` decodes files, then searched with the locator's
// default search. Pictures are drawn and searched on every core asked for, each search
// timed by the thread's own processor clock with OpenCV kept to the calling thread, so
// the times are one core's. --out writes the pictures whose number was missed or
// misread, with their truth, for a developer to look at.

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <CLI/CLI.hpp>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "BenchSupport.h"
#include "FrameReaders.h"
#include "WhereLost.h"
#include "platform/Csv.h"
#include "platform/OutputFile.h"
#include "reader/FrameFile.h"
#include "reader/NumberLocator.h"
#include "scenes/SceneFile.h"
#include "scenes/SceneRenderer.h"
#include "scenes/SceneRun.h"
#include "training/Random.h"

namespace {

namespace fs = std::filesystem;

// The digit heights the figures are given for: a track-side camera's and on up to the
// largest a phone's photo of the number gives.
constexpr std::array<std::array<int, 2>, 8> HeightBands{
    {{10, 13}, {14, 17}, {18, 23}, {24, 31}, {32, 47}, {48, 79}, {80, 139}, {140, 300}}};

std::size_t HeightBandOf(int height)
{
    for (std::size_t band = 0; band + 1 < HeightBands.size(); ++band)
        if (height <= HeightBands[band][1])
            return band;
    return HeightBands.size() - 1;
}

// The kinds of picture, in the order the tables give them.
const std::vector<std::string>& Shots()
{
    static const std::vector<std::string> shots{"track-side", "square-on", "perspective", "fisheye", "tight crop",
                                                "tight crop, cut at an edge"};
    return shots;
}

// How much two boxes overlap, as a share of their union.
double OverlapOfUnion(const cv::Rect& a, const cv::Rect& b)
{
    const double common = (a & b).area();
    return common / (a.area() + b.area() - common);
}

// Whether a line found is the number's: their boxes overlap by half their union or more.
bool FindsNumber(const TNumberLine& line, const cv::Rect& number)
{
    return OverlapOfUnion(line.Box, number) >= 0.5;
}

// The box of the line that overlaps the number most, as a share of their union, and
// that share; an empty box and 0 where none does.
std::pair<cv::Rect, double> NearestLine(const std::vector<TNumberLine>& lines, const cv::Rect& number)
{
    std::pair<cv::Rect, double> nearest{cv::Rect(), 0.0};
    for (const TNumberLine& line : lines) {
        const double overlap = OverlapOfUnion(line.Box, number);
        if (overlap > nearest.second)
            nearest = {line.Box, overlap};
    }
    return nearest;
}

// The sizes the locator's times are given for, by the picture's pixels.
struct TSizeClass {
    const char* Name;
    double MostPixels;
};
constexpr std::array<TSizeClass, 5> SizeClasses{{{"320 x 240 and less", 320 * 240},
                                                 {"up to 1 MP", 1.0e6},
                                                 {"1 to 3.2 MP (about 1080p)", 3.2e6},
                                                 {"3.2 to 6 MP", 6.0e6},
                                                 {"6 to 8.3 MP (about 4K)", 3840.0 * 2160}}};

std::size_t SizeClassOf(cv::Size size)
{
    const double pixels = static_cast<double>(size.width) * size.height;
    for (std::size_t c = 0; c + 1 < SizeClasses.size(); ++c)
        if (pixels <= SizeClasses[c].MostPixels)
            return c;
    return SizeClasses.size() - 1;
}

// What a side without the wagon's number shows.
std::string SideOf(const TWagonScene& scene)
{
    if (scene.Number.empty())
        return "no number, a date stamped";
    return "another railway's " + std::to_string(scene.Number.size()) + " digits";
}

struct TCount {
    int Pictures = 0;
    int Hits = 0;

    void Add(bool hit)
    {
        ++Pictures;
        Hits += hit;
    }
};

std::string Percent(int part, int whole)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %%", 100.0 * part / std::max(1, whole));
    return text;
}

// A picture to look at: what was wrong and its truth, a line of missed.csv.
struct TMissed {
    std::string File;
    std::string Line;
};

struct TFigures {
    std::mutex Mutex;
    std::array<std::array<TCount, 2>, HeightBands.size()> ByHeight;  // the line found: track-side, photos
    std::map<std::string, TCount> ByShot;                              // the line found
    std::map<std::string, std::map<std::string, int>> Reads;           // by shot, where the read was lost
    std::map<std::string, TCount> NoNumber;                            // a number given, by side and shot
    std::array<std::vector<double>, SizeClasses.size()> Milliseconds;  // the locator's
    std::vector<TMissed> Missed;
};

const char* MissedHeader =
    "file,why,shot,width,height,number,visible,digit_height,x,y,box_width,box_height,nearest_line_x,nearest_line_y,"
    "nearest_line_width,nearest_line_height,nearest_line_overlap,read,likeliest,confidence,"
    "polarity,contrast,font,lettering,yaw,pitch,field_of_view,barrel,defocus,noise,jpeg_quality,stamp\n";

std::string MissedLine(const std::string& file, const std::string& why, const std::string& shot, const cv::Mat& grey,
                       const TWagonScene& scene, const TSceneFrame& frame, const std::vector<TNumberLine>& lines,
                       const TFrameRead& read)
{
    const cv::Rect& box = frame.Truth.NumberBox;
    const auto [nearest, overlap] = NearestLine(lines, box);
    const TPhoto& photo = scene.Photo;
    const TCamera& camera = scene.Camera;
    char numbers[256];
    std::snprintf(numbers, sizeof numbers, "%.2f,%s,%s,%d,%s,%.0f", overlap, read.Found ? read.Best.Text.c_str() : "",
                  read.Best.Text.c_str(), read.Best.Confidence, ToString(PolarityOf(scene)), ContrastOf(scene));
    char view[128] = ",,,";  // a track-side frame's
    if (photo.Taken)
        std::snprintf(view, sizeof view, "%.1f,%.1f,%.1f,%.3f", photo.Yaw, photo.Pitch, photo.FieldOfView, photo.Barrel);
    char sensor[64];
    std::snprintf(sensor, sizeof sensor, "%.2f,%.1f,%d", camera.Defocus, camera.Noise, camera.JpegQuality);
    std::ostringstream line;
    line << file << ',' << CsvField(why) << ',' << CsvField(shot) << ',' << grey.cols << ',' << grey.rows << ',' << scene.Number << ','
         << ToString(frame.Truth.Visibility) << ',' << scene.DigitHeight << ',' << box.x << ',' << box.y << ','
         << box.width << ',' << box.height << ',' << nearest.x << ',' << nearest.y << ',' << nearest.width << ','
         << nearest.height << ',' << numbers << ',' << SceneFonts()[scene.Font].Name << ','
         << CsvField(LetteringOf(scene)) << ',' << view << ',' << sensor << ',' << CsvField(scene.Stamp) << '\n';
    return line.str();
}

// The pictures of a run of wagons, each searched and read. `name` names a picture's
// file among those written: its run, its wagon and frame.
void Measure(const TReader& reader, const TSceneOptions& options, std::uint64_t seed, std::uint64_t wagons,
             unsigned threads, const char* name, const fs::path& out, TFigures& figures)
{
    ForEachSceneFrame(options, seed, wagons, threads, [&](std::uint64_t wagon, const TWagonScene& scene,
                                                          const TSceneFrame& frame) {
        // As its file stores it, decoded as the tool decodes files.
        const cv::Mat grey = DecodeFrame(EncodeSceneFrame(scene.Camera, frame.Image));
        const TFrameReadOptions reading;
        const double start = ThreadMilliseconds();
        const std::vector<TNumberLine> lines = FindNumberLines(grey, reading.Search);
        const double spent = ThreadMilliseconds() - start;
        const TFrameRead read = reader(grey, reading);

        const TFrameTruth& truth = frame.Truth;
        const bool numbered = HasWagonNumber(scene);
        std::string shot = ShotOf(scene);
        const bool cut = shot == "tight crop" && truth.Visibility == TVisibility::Partial;
        if (cut)
            shot += ", cut at an edge";
        const bool measured = numbered && (truth.Visibility == TVisibility::Whole || cut);
        const bool found = measured && std::any_of(lines.begin(), lines.end(), [&](const TNumberLine& line) {
                               return FindsNumber(line, truth.NumberBox);
                           });
        const std::string lost = measured ? WhereLost(lines, read, reading, scene.Number, truth.NumberBox) : "";
        std::string why;
        if (measured && !found)
            why = "line not found";
        else if (lost == "located, misread" || lost == "read, not confirmed")
            why = lost;
        else if (read.Found && read.Best.Text != scene.Number)
            why = numbered ? "wrong number" : "a number on a side without one";

        char file[64] = "";
        if (!why.empty() && !out.empty()) {
            std::snprintf(file, sizeof file, "%s-w%04llu-f%02d.png", name, static_cast<unsigned long long>(wagon),
                          truth.Frame + 1);
            std::vector<std::uint8_t> png;
            cv::imencode(".png", grey, png);
            WriteOutputFile((out / file).string(), std::string(png.begin(), png.end()));
        }

        const std::lock_guard<std::mutex> lock(figures.Mutex);
        figures.Milliseconds[SizeClassOf(grey.size())].push_back(spent);
        if (measured) {
            if (truth.Visibility == TVisibility::Whole)
                figures.ByHeight[HeightBandOf(scene.DigitHeight)][scene.Photo.Taken ? 1 : 0].Add(found);
            figures.ByShot[shot].Add(found);
            ++figures.Reads[shot][lost];
        }
        if (!numbered)
            figures.NoNumber[SideOf(scene) + (scene.Photo.Taken ? ", photos" : ", track-side frames")].Add(read.Found);
        if (*file != '\0')
            figures.Missed.push_back({file, MissedLine(file, why, shot, grey, scene, frame, lines, read)});
    });
}

void PrintByHeight(const TFigures& figures)
{
    std::printf("\nPictures showing the whole number: the line found, by digit height\n\n"
                "| digit height | track-side frames | line found | photos | line found |\n|---|---|---|---|---|\n");
    std::array<TCount, 2> total;
    for (std::size_t band = 0; band < HeightBands.size(); ++band) {
        const std::array<TCount, 2>& counts = figures.ByHeight[band];
        std::printf("| %d-%d px |", HeightBands[band][0], HeightBands[band][1]);
        for (std::size_t kind = 0; kind < 2; ++kind) {
            std::printf(" %d | %s |", counts[kind].Pictures,
                        counts[kind].Pictures > 0 ? Percent(counts[kind].Hits, counts[kind].Pictures).c_str() : "-");
            total[kind].Pictures += counts[kind].Pictures;
            total[kind].Hits += counts[kind].Hits;
        }
        std::printf("\n");
    }
    std::printf("| all | %d | %s | %d | %s |\n", total[0].Pictures, Percent(total[0].Hits, total[0].Pictures).c_str(),
                total[1].Pictures, Percent(total[1].Hits, total[1].Pictures).c_str());
}

void PrintByShot(const TFigures& figures)
{
    std::printf("\nPictures showing the whole number (a tight crop's cut ink aside): the line found, by kind\n\n"
                "| kind | pictures | line found |\n|---|---|---|\n");
    TCount total;
    for (const std::string& shot : Shots()) {
        const auto counts = figures.ByShot.find(shot);
        if (counts == figures.ByShot.end())
            continue;
        std::printf("| %s | %d | %s |\n", shot.c_str(), counts->second.Pictures,
                    Percent(counts->second.Hits, counts->second.Pictures).c_str());
        total.Pictures += counts->second.Pictures;
        total.Hits += counts->second.Hits;
    }
    std::printf("| all | %d | %s |\n", total.Pictures, Percent(total.Hits, total.Pictures).c_str());
}

void PrintReads(const TFigures& figures, const std::string& readerName)
{
    static const std::vector<std::string> outcomes{"found, right",     "not located", "located, but past the lines read",
                                                   "located, misread", "read, not confirmed", "found, wrong"};
    std::printf("\nThe same pictures read (reader %s), by where the read was lost\n\n"
                "| kind | pictures | read exactly | not located | located past the lines read | located, misread | "
                "read, under the threshold | wrong number given |\n|---|---|---|---|---|---|---|---|\n",
                readerName.c_str());
    std::map<std::string, int> total;
    int all = 0;
    const auto row = [&](const std::string& name, const std::map<std::string, int>& reads) {
        int pictures = 0;
        for (const auto& [outcome, count] : reads)
            pictures += count;
        std::printf("| %s | %d |", name.c_str(), pictures);
        for (const std::string& outcome : outcomes) {
            const auto count = reads.find(outcome);
            const int n = count == reads.end() ? 0 : count->second;
            std::printf(" %d (%s) |", n, Percent(n, pictures).c_str());
        }
        std::printf("\n");
        return pictures;
    };
    for (const std::string& shot : Shots()) {
        const auto reads = figures.Reads.find(shot);
        if (reads == figures.Reads.end())
            continue;
        all += row(shot, reads->second);
        for (const auto& [outcome, count] : reads->second)
            total[outcome] += count;
    }
    if (all > 0)
        row("all", total);
}

void PrintNoNumber(const TFigures& figures)
{
    std::printf("\nPictures of sides without the wagon's number: a number given (it should be at most 0.5 %%)\n\n"
                "| side | pictures | a number given |\n|---|---|---|\n");
    TCount total;
    for (const auto& [side, counts] : figures.NoNumber) {
        std::printf("| %s | %d | %d (%s) |\n", side.c_str(), counts.Pictures, counts.Hits,
                    Percent(counts.Hits, counts.Pictures).c_str());
        total.Pictures += counts.Pictures;
        total.Hits += counts.Hits;
    }
    std::printf("| all | %d | %d (%s) |\n", total.Pictures, total.Hits, Percent(total.Hits, total.Pictures).c_str());
}

void PrintTimes(TFigures& figures)
{
    std::printf("\nThe locator's time on one core, by picture size\n\n"
                "| pixels | pictures | median ms | 90th percentile ms |\n|---|---|---|---|\n");
    for (std::size_t c = 0; c < SizeClasses.size(); ++c) {
        std::vector<double>& times = figures.Milliseconds[c];
        if (times.empty())
            continue;
        std::sort(times.begin(), times.end());
        const double median = times[(times.size() - 1) / 2];
        const double ninetieth = times[std::min(times.size() - 1, (times.size() * 9 + 9) / 10 - 1)];
        std::printf("| %s | %zu | %.1f | %.1f |\n", SizeClasses[c].Name, times.size(), median, ninetieth);
    }
}

} // namespace

int main(int argc, char** argv)
{
    CLI::App app("Measures the locator, and the reader after it, on generated track-side frames and photos it was not "
                 "tuned on.",
                 "locator_accuracy");
    std::uint64_t seed = 9101;
    int frames = 1200;
    int photos = 400;
    double noNumberShare = 0.2;
    unsigned threads = std::max(1u, std::thread::hardware_concurrency());
    TReaderChoice reading;
    std::string out;
    app.add_option("--seed", seed, "Seed of the pictures (keep it apart from the seeds tuned or trained on)")
        ->capture_default_str();
    app.add_option("--frames", frames, "Track-side frames, in wagons of 12 (rounded up)")
        ->check(CLI::Range(0, 1000000))
        ->capture_default_str();
    app.add_option("--photos", photos, "Photos, of every kind alike")->check(CLI::Range(0, 1000000))->capture_default_str();
    app.add_option("--no-number-share", noNumberShare,
                   "Share of the wagons of both whose side carries no eight-digit number")
        ->check(CLI::Range(0.0, 1.0))
        ->capture_default_str();
    app.add_option("--threads", threads, "Threads")->check(CLI::Range(1, 256))->capture_default_str();
    AddReaderOptions(app, reading);
    app.add_option("--out", out,
                   "Write the pictures whose number's line was not found, or which gave a wrong number, into this "
                   "folder as PNG (as the locator saw them), with their truth in missed.csv");
    CLI11_PARSE(app, argc, argv);

    try {
        // Each search on its own thread's clock.
        cv::setNumThreads(1);
        const std::vector<TRecognizerWorkspace> bases = LoadBases(ShippedFrameBaseFiles());
        const TReader reader = ReaderOf(reading.Name, bases, reading.Model);
        if (!out.empty()) {
            std::error_code fault;
            fs::create_directories(out, fault);
            if (fault)
                throw std::runtime_error("cannot make the folder " + out + ": " + fault.message());
            CheckOutputFileWritable((fs::path(out) / "missed.csv").string());
        }

        constexpr int FramesPerWagon = 12;
        TSceneOptions trackSide;
        trackSide.FramesPerWagon = FramesPerWagon;
        trackSide.MinDigitHeight = LeastDigitHeight;
        trackSide.MaxDigitHeight = CameraMaxDigitHeight;
        trackSide.NoNumberShare = noNumberShare;
        TSceneOptions photographed;
        photographed.PhotoShare = 1;
        photographed.MaxSize = LargestFrame;
        photographed.MinDigitHeight = LeastDigitHeight;
        photographed.MaxDigitHeight = LargestDigitHeight;
        photographed.NoNumberShare = noNumberShare;
        const std::uint64_t frameWagons = (static_cast<std::uint64_t>(frames) + FramesPerWagon - 1) / FramesPerWagon;

        TFigures figures;
        Measure(reader, trackSide, seed, frameWagons, threads, "frame", out, figures);
        // The photos' wagons from a seed of their own, not the frames' wagons again.
        Measure(reader, photographed, TRandom::Derive(seed, 1), static_cast<std::uint64_t>(photos), threads, "photo", out,
                figures);

        std::printf("locator_accuracy: seed %llu, %llu track-side frames (%llu wagons of %d, digits %d-%d px), %d photos "
                    "(up to 3840 x 2160, digits %d-%d px), no-number share %.2f, reader %s\n",
                    static_cast<unsigned long long>(seed), static_cast<unsigned long long>(frameWagons * FramesPerWagon),
                    static_cast<unsigned long long>(frameWagons), FramesPerWagon, trackSide.MinDigitHeight,
                    trackSide.MaxDigitHeight, photos, photographed.MinDigitHeight, photographed.MaxDigitHeight,
                    noNumberShare, reading.Name.c_str());
        PrintByHeight(figures);
        PrintByShot(figures);
        PrintReads(figures, reading.Name);
        PrintNoNumber(figures);
        PrintTimes(figures);

        if (!out.empty()) {
            std::sort(figures.Missed.begin(), figures.Missed.end(),
                      [](const TMissed& a, const TMissed& b) { return a.File < b.File; });
            std::string csv = MissedHeader;
            for (const TMissed& missed : figures.Missed)
                csv += missed.Line;
            WriteOutputFile((fs::path(out) / "missed.csv").string(), csv);
            std::printf("\n%zu pictures written to %s, their truth in missed.csv\n", figures.Missed.size(), out.c_str());
        }
    } catch (const std::exception& error) {
        std::cerr << "locator_accuracy: " << error.what() << '\n';
        return 1;
    }
    return 0;
}
