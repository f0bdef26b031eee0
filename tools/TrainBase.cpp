// train_base: makes a template base for the recognizer. It starts from the digits as
// the capture font draws them and trains their intensities on random captures, then
// reports how the result reads captures it has never seen.

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <CLI/CLI.hpp>

#include "BmpFile.h"
#include "CaptureRenderer.h"
#include "LineScanner.h"
#include "Trainer.h"

namespace {

std::vector<TLabelledPicture> Captures(TDigitFont& font, std::uint64_t seed, int count)
{
    std::vector<TLabelledPicture> pictures;
    for (int n = 1; n <= count; ++n) {
        pictures.push_back(MakeCapture(font, seed, static_cast<std::uint64_t>(n), ""));
    }
    return pictures;
}

std::string Describe(const TTrainingScore& score, std::size_t pictures, std::size_t digits)
{
    char text[160];
    std::snprintf(text, sizeof text, "%lld/%zu exact (%.1f %%), digits %.2f %%, margin %lld",
                  static_cast<long long>(score.Exact), pictures, 100.0 * score.Exact / pictures,
                  100.0 * (1.0 - static_cast<double>(score.Edits) / digits), static_cast<long long>(score.Margin));
    return text;
}

std::size_t DigitCount(const std::vector<TLabelledPicture>& pictures)
{
    std::size_t digits = 0;
    for (const TLabelledPicture& picture : pictures)
        digits += picture.Number.size();
    return digits;
}

double SecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main(int argc, char** argv)
{
    CLI::App app("Trains a template base for the recognizer on random captures.", "train_base");
    std::uint64_t trainSeed = 1001;
    int trainCount = 8000;
    std::uint64_t evalSeed = 2002;
    int evalCount = 500;
    std::vector<int> steps = {24, 12, 6, 3};
    int threshold = 1;
    unsigned threads = std::max(1u, std::thread::hardware_concurrency());
    std::string out = "baza.dat";
    std::string fontFile = DefaultFontFile;
    std::string shipped;
    std::string initial;
    app.add_option("--train-seed", trainSeed, "Seed of the training captures")->capture_default_str();
    app.add_option("--train-count", trainCount, "Training captures")->check(CLI::PositiveNumber)->capture_default_str();
    app.add_option("--eval-seed", evalSeed, "Seed of the unseen evaluation captures")->capture_default_str();
    app.add_option("--eval-count", evalCount, "Evaluation captures")->check(CLI::PositiveNumber)->capture_default_str();
    app.add_option("--steps", steps, "Intensity steps, one pass each")->delimiter(',')->capture_default_str();
    app.add_option("--threshold", threshold, "Threshold the reads are scored at")->check(CLI::Range(ThresholdMin, ThresholdMax));
    app.add_option("--threads", threads, "Worker threads")->check(CLI::PositiveNumber)->capture_default_str();
    app.add_option("--out", out, "Base file to write")->capture_default_str();
    app.add_option("--font", fontFile, "TrueType font file")->capture_default_str();
    app.add_option("--shipped", shipped, "Folder of cap001.bmp..cap020.bmp to read with the result");
    app.add_option("--init", initial, "Base to start from (default: the digits as the font draws them)");
    CLI11_PARSE(app, argc, argv);
    if (trainSeed == evalSeed) {
        std::cerr << "train_base: the training and evaluation seeds must differ\n";
        return 1;
    }

    try {
        const auto start = std::chrono::steady_clock::now();
        TDigitFont font(fontFile);
        TSymbolImage rendered[SymbolCount];
        for (int digit = 0; digit < SymbolCount; ++digit)
            rendered[digit] = RenderTemplate(font, static_cast<char>('0' + digit));
        auto initialBase = std::make_unique<TSymbolRecognizer>();
        std::copy(std::begin(rendered), std::end(rendered), initialBase->Templates);
        if (!initial.empty()) {
            if (std::filesystem::file_size(initial) != SymbolBaseSize)
                throw std::runtime_error(initial + " is not a base of 60080 bytes");
            LoadSymbolBase(*initialBase, initial);
        }
        std::vector<TLabelledPicture> training = Captures(font, trainSeed, trainCount);
        const std::vector<TLabelledPicture> evaluation = Captures(font, evalSeed, evalCount);
        const std::size_t trainingDigits = DigitCount(training);
        std::cout << "captures made in " << SecondsSince(start) << " s; " << threads << " threads\n";

        TTemplateTrainer trainer(std::move(training), initialBase->Templates, threshold, threads);
        std::cout << "starting templates: " << Describe(trainer.Score(), trainCount, trainingDigits) << '\n';
        for (int step : steps) {
            const auto passStart = std::chrono::steady_clock::now();
            const int kept = trainer.RunPass(step, [](int done, int total) {
                std::cerr << "\r  column " << done << "/" << total << std::flush;
            });
            std::cerr << '\r';
            std::cout << "step " << step << ": " << kept << " changes kept, "
                      << Describe(trainer.Score(), trainCount, trainingDigits) << " (" << SecondsSince(passStart)
                      << " s)\n";
        }

        const std::string bytes = EncodeSymbolBase(trainer.Templates());
        std::ofstream(out, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        std::cout << "wrote " << out << " after " << SecondsSince(start) << " s\n";

        const std::size_t evaluationDigits = DigitCount(evaluation);
        std::cout << "unseen captures, trained base: "
                  << Describe(EvaluateTemplates(trainer.Templates(), evaluation, threshold, threads), evalCount,
                              evaluationDigits)
                  << '\n';
        std::cout << "unseen captures, rendered base: "
                  << Describe(EvaluateTemplates(rendered, evaluation, threshold, threads), evalCount, evaluationDigits)
                  << '\n';

        if (!shipped.empty()) {
            std::vector<TLabelledPicture> pictures;
            for (int n = 1; n <= 20; ++n) {
                char name[32];
                std::snprintf(name, sizeof name, "cap%03d.bmp", n);
                pictures.push_back({LoadBmpFile((std::filesystem::path(shipped) / name).string()),
                                    std::string(TestNumber), {}});
            }
            std::cout << "shipped captures at threshold 1: "
                      << Describe(EvaluateTemplates(trainer.Templates(), pictures, 1, threads), pictures.size(),
                                  DigitCount(pictures))
                      << '\n';
        }
    } catch (const std::exception& error) {
        std::cerr << "train_base: " << error.what() << '\n';
        return 1;
    }
    return 0;
}
