// decoder_captures: the generated captures the peak picking and the decoder are
// compared on (bench/decoder-strips.sh), a folder per condition with a labels.csv as
// make_captures writes it: the project's own captures (what make_captures draws for the
// seed), the same with the digits a row smaller (scaled 11/12) and a row larger (13/12),
// and captures at low contrast (paint 90 on body 150).
//   decoder_captures --seed S --count N --out DIR  ->  DIR/<condition>/capNNNN.bmp, labels.csv

#include <cstdio>
#include <exception>
#include <filesystem>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include <CLI/CLI.hpp>
#include <opencv2/imgproc.hpp>

#include "platform/BmpWriter.h"
#include "platform/LabelsFile.h"
#include "platform/OutputFile.h"
#include "training/CaptureRenderer.h"
#include "training/Random.h"

namespace {

// The picture scaled by `scale` in both directions, each colour byte averaged over the
// area a new pixel covers, as a camera a little farther or nearer would see it.
TPicture Scaled(TPicture picture, double scale)
{
    const cv::Mat source(picture.Height(), picture.Width(), CV_8UC4, picture.Data());
    cv::Mat scaled;
    cv::resize(source, scaled, cv::Size(), scale, scale, cv::INTER_AREA);
    TPicture result(scaled.cols, scaled.rows);
    for (int y = 0; y < scaled.rows; ++y)
        for (int x = 0; x < scaled.cols; ++x)
            result.SetPixel(x, y, scaled.at<std::uint32_t>(y, x));
    return result;
}

struct TCondition {
    const char* Folder;
    double Scale;      // of the whole capture, after it is drawn
    bool LowContrast;  // paint 90 on body 150 instead of the random levels
};

constexpr TCondition Conditions[] = {
    {"own", 1.0, false},
    {"digits-11px", 11.0 / 12, false},
    {"digits-13px", 13.0 / 12, false},
    {"low-contrast", 1.0, true},
};

// Capture n of the seed in the condition: in the own condition what MakeCapture draws,
// the same random numbers drawn in the same order.
TLabelledPicture ConditionCapture(TDigitFont& font, std::uint64_t seed, std::uint64_t n, const TCondition& condition)
{
    TRandom random(TRandom::Derive(seed, n));
    TLabelledPicture capture;
    capture.Number = RandomWagonNumber(random);
    TCaptureStyle style = RandomStyle(random);
    if (condition.LowContrast) {
        style.DigitLevel = 90;
        style.BodyLevel = 150;
    }
    capture.Picture = RenderCapture(font, capture.Number, style, random);
    if (condition.Scale != 1.0)
        capture.Picture = Scaled(std::move(capture.Picture), condition.Scale);
    return capture;
}

} // namespace

int main(int argc, char** argv)
{
    CLI::App app("Writes the generated captures the peak picking and the decoder are compared on.", "decoder_captures");
    std::uint64_t seed = 9001;
    int count = 3000;
    std::string out = "captures";
    app.add_option("--seed", seed, "Seed of the captures (keep it apart from the seeds trained or tuned on)")
        ->capture_default_str();
    app.add_option("--count", count, "Captures per condition")->check(CLI::Range(1, 99999))->capture_default_str();
    app.add_option("--out", out, "Folder of the conditions' folders (made if missing)")->capture_default_str();
    CLI11_PARSE(app, argc, argv);

    try {
        TDigitFont font(DefaultFontFile);
        for (const TCondition& condition : Conditions) {
            const std::filesystem::path folder = std::filesystem::path(out) / condition.Folder;
            std::filesystem::create_directories(folder);
            std::vector<std::pair<std::string, std::string>> labels;
            for (int n = 1; n <= count; ++n) {
                const TLabelledPicture capture =
                    ConditionCapture(font, seed, static_cast<std::uint64_t>(n), condition);
                char name[32];
                std::snprintf(name, sizeof name, "cap%05d.bmp", n);
                SaveBmpFile(capture.Picture, (folder / name).string());
                labels.emplace_back(name, capture.Number);
            }
            WriteOutputFile((folder / "labels.csv").string(), LabelsText(labels));
        }
    } catch (const std::exception& error) {
        std::cerr << "decoder_captures: " << error.what() << '\n';
        return 1;
    }
    return 0;
}
