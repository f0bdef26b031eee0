// make_captures: writes captures of wagon numbers as 24-bit BMP files with a
// labels.csv beside them. The same seed gives the same files byte for byte.

#include <filesystem>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include <CLI/CLI.hpp>

#include "engine/WagonNumber.h"
#include "platform/BmpWriter.h"
#include "platform/LabelsFile.h"
#include "platform/OutputFile.h"
#include "training/CaptureRenderer.h"

namespace {

// Pads the index with zeros on the left up to `digits` and never cuts it: "cap", 7 and 3 give
// cap007.bmp, while 1234 with 3 digits stays cap1234.bmp.
std::string CaptureName(const std::string& prefix, int n, int digits)
{
    std::string index = std::to_string(n);
    if (static_cast<int>(index.size()) < digits)
        index.insert(0, digits - index.size(), '0');
    return prefix + index + ".bmp";
}

} // namespace

int main(int argc, char** argv)
{
    CLI::App app("Writes captures of painted wagon numbers as a track-side camera takes them.", "make_captures");
    std::string number;
    std::uint64_t seed = 1;
    int count = 20;
    std::string folder = ".";
    std::string prefix = "cap";
    std::string fontFile = DefaultFontFile;
    app.add_option("--number", number, "Eight digits to draw on every capture (default: random wagon numbers)")
        ->check([](const std::string& text) {
            // CLI11 takes an empty string as accepted and any other text as the error to print.
            return IsDecimalDigits(text) ? std::string() : std::string("digits only");
        });
    app.add_option("--seed", seed, "Seed of the variation")->capture_default_str();
    app.add_option("--count", count, "Number of captures")->check(CLI::Range(1, 1'000'000))->capture_default_str();
    app.add_option("--out", folder, "Output folder")->capture_default_str();
    app.add_option("--prefix", prefix, "File name prefix; the names are PREFIX001.bmp, ...")->capture_default_str();
    app.add_option("--font", fontFile, "TrueType font file")->capture_default_str();
    CLI11_PARSE(app, argc, argv);

    try {
        TDigitFont font(fontFile);
        std::filesystem::create_directories(folder);
        std::vector<std::pair<std::string, std::string>> labels;
        // At least three digits, more when the count needs them: 20 gives cap001.bmp, 1000 gives
        // cap0001.bmp. All names of a run are equally long, so sorting them as text keeps the
        // numeric order.
        const int digits = std::max<int>(3, static_cast<int>(std::to_string(count).size()));
        for (int n = 1; n <= count; ++n) {
            // The number is empty unless --number was given, so the label below comes from the
            // returned capture and not from the option.
            const TLabelledPicture capture = MakeCapture(font, seed, static_cast<std::uint64_t>(n), number);
            const std::string name = CaptureName(prefix, n, digits);
            SaveBmpFile(capture.Picture, (std::filesystem::path(folder) / name).string());
            labels.emplace_back(name, capture.Number);
        }
        // Written after the last capture, so a run that throws in the loop writes no labels for an
        // incomplete set.
        WriteOutputFile((std::filesystem::path(folder) / "labels.csv").string(), LabelsText(labels));
    } catch (const std::exception& error) {
        std::cerr << "make_captures: " << error.what() << '\n';
        return 1;
    }
    return 0;
}
