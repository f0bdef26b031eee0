// make_scenes: writes frames of freight wagon sides passing a track-side camera, several
// per wagon, as PNG or JPEG files, with truth.csv beside them: for each frame where the
// number's ink is, how much of it the frame shows and under which conditions. The same
// seed and options give the same files byte for byte.

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <CLI/CLI.hpp>

#include "OutputFile.h"
#include "SceneFile.h"
#include "SceneRenderer.h"

namespace {

namespace fs = std::filesystem;

// "640x480" as a frame size; false for anything else.
bool ParseSize(const std::string& text, TFrameSize& size)
{
    std::istringstream in(text);
    char x = 0;
    int width = 0, height = 0;
    if (!(in >> width) || !in.get(x) || (x != 'x' && x != 'X') || !(in >> height) || in.peek() != EOF)
        return false;
    size = {width, height};
    return true;
}

// --size: one size, or a range "WxH-WxH" of camera sizes.
CLI::Validator SizeRange()
{
    return CLI::Validator(
        [](std::string& text) {
            TFrameSize low, high;
            const std::size_t dash = text.find('-');
            const bool valid = dash == std::string::npos
                                   ? ParseSize(text, low)
                                   : ParseSize(text.substr(0, dash), low) && ParseSize(text.substr(dash + 1), high);
            return valid ? std::string() : "not WxH or WxH-WxH: " + text;
        },
        "WxH|WxH-WxH");
}

std::string Padded(std::uint64_t value, int digits)
{
    std::string text = std::to_string(value);
    if (static_cast<int>(text.size()) < digits)
        text.insert(0, digits - text.size(), '0');
    return text;
}

std::string Fixed(double value, int decimals)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

const char* TruthHeader =
    "wagon,frame,file,number,visible,x,y,width,height,font,polarity,digit_height,kind,frame_width,frame_height,"
    "colour,contrast,weathering,motion_blur,defocus,noise,tilt,keystone,light_gradient,shadow,shadow_across_number,"
    "jpeg_quality,digits_in_frame\n";

std::string TruthLine(std::uint64_t wagon, const std::string& file, const TWagonScene& scene, const TFrameTruth& truth)
{
    const TCamera& camera = scene.Camera;
    const cv::Rect& box = truth.NumberBox;
    std::ostringstream line;
    line << wagon << ',' << truth.Frame + 1 << ',' << file << ',' << scene.Number << ',' << ToString(truth.Visibility)
         << ',' << box.x << ',' << box.y << ',' << box.width << ',' << box.height << ',' << SceneFonts()[scene.Font].Name
         << ',' << ToString(PolarityOf(scene)) << ',' << scene.DigitHeight << ',' << ToString(scene.Kind) << ','
         << scene.Size.Width << ',' << scene.Size.Height << ',' << (scene.Colour ? "colour" : "grey") << ','
         << Fixed(ContrastOf(scene), 1) << ',' << Fixed(scene.Weathering, 2) << ',' << Fixed(camera.MotionBlur, 2) << ','
         << Fixed(camera.Defocus, 2) << ',' << Fixed(camera.Noise, 2) << ',' << Fixed(camera.Tilt, 2) << ','
         << Fixed(camera.Keystone, 3) << ',' << Fixed(camera.LightGradient, 2) << ',' << Fixed(camera.Shadow, 2) << ','
         << (truth.ShadowAcrossNumber ? 1 : 0) << ',' << camera.JpegQuality << ',' << truth.DigitsInFrame << '\n';
    return line.str();
}

struct TRun {
    TSceneOptions Options;
    std::uint64_t Seed = 1;
    std::uint64_t Wagons = 0;
    fs::path Folder;
};

// Renders and writes the wagon's frames; returns its lines of the truth.
std::string WriteWagon(TSceneRenderer& renderer, const TRun& run, std::uint64_t wagon)
{
    const TWagonScene scene = renderer.Wagon(run.Seed, wagon);
    const int wagonDigits = std::max<int>(4, static_cast<int>(std::to_string(run.Wagons).size()));
    const int frameDigits = std::max<int>(2, static_cast<int>(std::to_string(scene.Frames).size()));
    std::string truth;
    for (int frame = 0; frame < scene.Frames; ++frame) {
        const TSceneFrame rendered = renderer.Render(scene, frame);
        const std::string file = "w" + Padded(wagon, wagonDigits) + "_f" + Padded(frame + 1, frameDigits) +
                                 SceneFileExtension(scene.Camera);
        const std::vector<std::uint8_t> bytes = EncodeSceneFrame(scene.Camera, rendered.Image);
        WriteOutputFile((run.Folder / file).string(), std::string(bytes.begin(), bytes.end()));
        truth += TruthLine(wagon, file, scene, rendered.Truth);
    }
    return truth;
}

// Wagons 1..run.Wagons on `jobs` threads, each with its own renderer; the truth comes
// out in wagon order whatever the threads.
std::string WriteWagons(const TRun& run, unsigned jobs)
{
    std::vector<std::string> truth(run.Wagons);
    std::atomic<std::uint64_t> next{0};
    std::mutex failureLock;
    std::string failure;
    std::atomic<bool> failed{false};
    const auto work = [&] {
        try {
            TSceneRenderer renderer(run.Options);
            for (std::uint64_t i = next++; i < run.Wagons && !failed; i = next++)
                truth[i] = WriteWagon(renderer, run, i + 1);
        } catch (const std::exception& error) {
            const std::lock_guard<std::mutex> lock(failureLock);
            if (!failed.exchange(true))
                failure = error.what();
        }
    };
    std::vector<std::thread> threads;
    for (unsigned j = 1; j < jobs; ++j)
        threads.emplace_back(work);
    work();
    for (std::thread& thread : threads)
        thread.join();
    if (failed)
        throw std::runtime_error(failure);
    std::string all = TruthHeader;
    for (const std::string& lines : truth)
        all += lines;
    return all;
}

} // namespace

int main(int argc, char** argv)
{
    CLI::App app("Writes frames of freight wagon sides passing a track-side camera, with the truth of each "
                 "(where the number is, how much of it shows, the conditions) in OUT/truth.csv.",
                 "make_scenes");
    app.failure_message([](const CLI::App*, const CLI::Error& error) {
        return std::string("make_scenes: ") + error.what() + "\nRun with --help for more information.\n";
    });
    app.footer("Files are named wNNNN_fNN.png or .jpg, wagons and frames counted from 1. truth.csv has a line a "
               "frame: the number; visible (whole, partial or none); x, y, width, height, the box of the number's ink "
               "in the frame, reaching outside it when the frame shows part of the number; and the conditions.\n"
               "Exit status: 0 done; 1 a bad option, a missing font or a file that cannot be written.");
    TRun run;
    TSceneOptions& options = run.Options;
    std::string folder = "scenes";
    std::string format = "mixed", colour = "mixed", polarity = "both";
    std::string size = "320x240-1920x1080";
    std::vector<std::string> fontNames;
    unsigned jobs = std::max(1u, std::thread::hardware_concurrency());
    app.add_option("--seed", run.Seed, "Seed of every random choice")->capture_default_str();
    app.add_option("--wagons", run.Wagons, "Number of wagons")->required()->check(CLI::Range(1, 100000));
    app.add_option("--frames-per-wagon", options.FramesPerWagon, "Frames the wagon takes to pass the camera")
        ->check(CLI::Range(1, 1000))
        ->capture_default_str();
    app.add_option("--out", folder, "Output folder (made if missing)")->capture_default_str();
    app.add_option("--format", format, "png, jpg (JPEG of a quality chosen per wagon, 35..95) or mixed per wagon")
        ->check(CLI::IsMember({"png", "jpg", "mixed"}))
        ->capture_default_str();
    app.add_option("--colour", colour, "grey, colour or mixed per wagon")
        ->check(CLI::IsMember({"grey", "colour", "mixed"}))
        ->capture_default_str();
    app.add_option("--size", size,
                   "Frame size WxH, or a range WxH-WxH from which each wagon takes a camera size "
                   "(320x240, 352x288, 640x480, 704x576, 800x600, 1024x768, 1280x720, 1280x960, 1920x1080)")
        ->check(SizeRange())
        ->capture_default_str();
    app.add_option("--polarity", polarity, "light (light paint on a dark body), dark (dark paint on a light body) or both")
        ->check(CLI::IsMember({"light", "dark", "both"}))
        ->capture_default_str();
    app.add_option("--min-height", options.MinDigitHeight, "Smallest digit height, pixels")->capture_default_str();
    app.add_option("--max-height", options.MaxDigitHeight, "Largest digit height, pixels")->capture_default_str();
    std::string fontList;
    for (const TSceneFont& font : SceneFonts())
        fontList += std::string(fontList.empty() ? "" : ", ") + font.Name;
    app.add_option("--fonts", fontNames, "Faces to stencil the numbers in (default: all of " + fontList + ")")
        ->delimiter(',');
    app.add_option("--jobs", jobs, "Threads (default: every core)")->check(CLI::Range(1, 256));
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        return app.exit(error) == 0 ? 0 : 1;
    }

    try {
        const std::size_t dash = size.find('-');
        ParseSize(size.substr(0, dash), options.MinSize);
        options.MaxSize = options.MinSize;
        if (dash != std::string::npos)
            ParseSize(size.substr(dash + 1), options.MaxSize);
        options.Format = format == "png" ? TFormatChoice::Png : format == "jpg" ? TFormatChoice::Jpeg : TFormatChoice::Both;
        options.Colour = colour == "grey" ? TColourChoice::Grey : colour == "colour" ? TColourChoice::Colour : TColourChoice::Both;
        options.Polarity = polarity == "light"  ? TPolarityChoice::LightOnDark
                           : polarity == "dark" ? TPolarityChoice::DarkOnLight
                                                : TPolarityChoice::Both;
        for (const std::string& name : fontNames) {
            const auto& fonts = SceneFonts();
            const auto found = std::find_if(fonts.begin(), fonts.end(), [&](const TSceneFont& f) { return name == f.Name; });
            if (found == fonts.end())
                throw TSceneError("unknown font " + name + " (the fonts are " + fontList + ")");
            options.Fonts.push_back(static_cast<int>(found - fonts.begin()));
        }
        TSceneRenderer check(options);  // the options and the fonts, before anything is written
    } catch (const TSceneError& error) {
        std::cerr << "make_scenes: " << error.what() << '\n';
        return 1;
    }

    try {
        run.Folder = folder;
        std::error_code fault;
        fs::create_directories(run.Folder, fault);
        if (fault)
            throw std::runtime_error("cannot make the folder " + folder + ": " + fault.message());
        const std::string truthFile = (run.Folder / "truth.csv").string();
        CheckOutputFileWritable(truthFile);
        const std::string truth = WriteWagons(run, static_cast<unsigned>(std::min<std::uint64_t>(jobs, run.Wagons)));
        WriteOutputFile(truthFile, truth);
    } catch (const std::exception& error) {
        std::cerr << "make_scenes: " << error.what() << '\n';
        return 1;
    }
    return 0;
}
