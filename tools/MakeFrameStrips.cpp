// make_frame_strips: the strips the frame reader cuts from generated frames, labelled
// with the wagon's number, for training a template base on what the reader gives the
// engine. Of each frame that shows the whole number, the line the reader finds where
// the number is becomes a strip; frames where it finds none there give none.
//   make_frame_strips --seed S --wagons N --out DIR  ->  DIR/wNNNN_fNN.bmp, DIR/strips.csv

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <CLI/CLI.hpp>

#include "engine/WagonNumber.h"
#include "platform/BmpWriter.h"
#include "platform/LabelsFile.h"
#include "platform/OutputFile.h"
#include "reader/FrameFile.h"
#include "reader/NumberLocator.h"
#include "reader/StripMaker.h"
#include "scenes/SceneFile.h"
#include "scenes/SceneRenderer.h"
#include "scenes/SceneRun.h"

namespace {

// The share of the union two boxes have in common.
double Overlap(const cv::Rect& a, const cv::Rect& b)
{
    const double common = (a & b).area();
    return common / (a.area() + b.area() - common);
}

// The line found where the number is: the likeliest whose box overlaps the number's
// ink by more than half, since a strip of any other line would teach the templates
// the wrong digits.
std::optional<TNumberLine> LineOfTheNumber(const std::vector<TNumberLine>& lines, const cv::Rect& number)
{
    constexpr double LeastOverlap = 0.5;
    for (const TNumberLine& line : lines)
        if (line.Marks == WagonNumberDigits && Overlap(line.Box, number) > LeastOverlap)
            return line;
    return std::nullopt;
}

} // namespace

int main(int argc, char** argv)
{
    CLI::App app("Cuts the frame reader's strips from generated frames, labelled for training.", "make_frame_strips");
    std::uint64_t seed = 7001;
    std::uint64_t wagons = 100;
    std::string out = "strips";
    unsigned threads = std::max(1u, std::thread::hardware_concurrency());
    std::string fontName;
    app.add_option("--seed", seed, "Seed of the wagons")->capture_default_str();
    app.add_option("--wagons", wagons, "Wagons")->check(CLI::Range(1, 100000))->capture_default_str();
    app.add_option("--out", out, "Folder of the strips and strips.csv (made if missing)")->capture_default_str();
    app.add_option("--threads", threads, "Threads")->check(CLI::PositiveNumber)->capture_default_str();
    app.add_option("--font", fontName, "Only numbers stencilled in this face (default: every face)");
    bool listFonts = false;
    app.add_flag("--list-fonts", listFonts, "Print each face's name and TrueType file, and stop");
    CLI11_PARSE(app, argc, argv);
    if (listFonts) {
        for (const TSceneFont& font : SceneFonts())
            std::cout << font.Name << ' ' << font.File << '\n';
        return 0;
    }

    try {
        TSceneOptions options;
        if (!fontName.empty())
            options.Fonts = {SceneFontIndex(fontName)};
        std::filesystem::create_directories(out);
        std::vector<std::vector<std::pair<std::string, std::string>>> labels(wagons);  // each wagon's strips
        ForEachSceneFrame(options, seed, wagons, threads,
                          [&](std::uint64_t wagon, const TWagonScene& scene, const TSceneFrame& frame) {
            if (frame.Truth.Visibility != TVisibility::Whole)
                return;
            const cv::Mat grey = DecodeFrame(EncodeSceneFrame(scene.Camera, frame.Image));
            const std::optional<TNumberLine> line = LineOfTheNumber(FindNumberLines(grey), frame.Truth.NumberBox);
            if (!line)
                return;
            char name[40];
            std::snprintf(name, sizeof name, "w%04llu_f%02d.bmp", static_cast<unsigned long long>(wagon + 1),
                          frame.Truth.Frame + 1);
            WriteOutputFile((std::filesystem::path(out) / name).string(), EncodeBmp24(MakeStrip(grey, *line)));
            labels[wagon].emplace_back(name, scene.Number);
        });
        std::vector<std::pair<std::string, std::string>> strips;
        for (const auto& wagonStrips : labels)
            strips.insert(strips.end(), wagonStrips.begin(), wagonStrips.end());
        WriteOutputFile((std::filesystem::path(out) / "strips.csv").string(), LabelsText(strips));
        std::cout << strips.size() << " strips of " << wagons << " wagons in " << out << '\n';
    } catch (const std::exception& error) {
        std::cerr << "make_frame_strips: " << error.what() << '\n';
        return 1;
    }
    return 0;
}
