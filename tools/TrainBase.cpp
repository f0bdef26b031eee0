// train_base: makes a template base for the recognizer. It starts from the digits as
// the capture font draws them and trains their intensities on random captures (and on
// labelled strips, such as the frame reader cuts), then reports how the result reads
// pictures it has never seen.

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <CLI/CLI.hpp>

#include "engine/LineScanner.h"
#include "platform/BmpFile.h"
#include "platform/LabelsFile.h"
#include "strip/TemplateBase.h"
#include "training/CaptureRenderer.h"
#include "training/TrainingRun.h"
#include "training/WorkerPool.h"

namespace {

// Captures 1..count of the seed, made on `threads` threads: each capture depends on
// the seed and its number alone, so they come out the same on any number of threads.
std::vector<TLabelledPicture> Captures(const std::string& fontFile, std::uint64_t seed, int count, unsigned threads)
{
    TWorkerPool pool(threads);
    std::vector<std::optional<TDigitFont>> fonts(pool.Size());  // a font is for one thread at a time
    // Sized in advance, so each worker fills its own elements without a lock and the order is that
    // of the capture numbers, not of the threads.
    std::vector<TLabelledPicture> pictures(static_cast<std::size_t>(count));
    pool.ForEach(pictures.size(), [&](std::size_t i, unsigned worker) {
        // Each worker loads the font at its first capture and keeps it, so the file is not read
        // again for each picture.
        if (!fonts[worker])
            fonts[worker].emplace(fontFile);
        // Captures are numbered from 1, as in make_captures, and the empty text asks for a random
        // number.
        pictures[i] = MakeCapture(*fonts[worker], seed, i + 1, "");
    });
    return pictures;
}

// The strips a labels file lists (LabelsFile.h), each a BMP named relative to the
// file's folder.
std::vector<TLabelledPicture> LabelledStrips(const std::string& listFile)
{
    const TLabels labels(listFile);
    // For a bare name such as strips.csv the parent is empty, and joining a name to an empty path
    // gives the name alone, so the strips are then looked for in the working folder.
    const std::filesystem::path folder = std::filesystem::path(listFile).parent_path();
    std::vector<TLabelledPicture> strips;
    for (std::size_t k = 0; k < labels.Size(); ++k) {
        const TLabels::TRow row = labels.Row(k);
        strips.push_back({LoadBmpFile((folder / std::string(row.File)).string()), std::string(row.Number), {}});
    }
    return strips;
}

// Takes the second list by value and moves its pictures out, so a temporary passed in is joined
// without copying the pixels.
void Append(std::vector<TLabelledPicture>& to, std::vector<TLabelledPicture> more)
{
    to.insert(to.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
}

// Both shares are divisions, so pictures and digits must not be zero. With 450 exact of 500
// pictures and 40 edits over 4000 digits the text reads "450/500 exact (90.0 %), digits 99.00 %".
std::string Describe(const TTrainingScore& score, std::size_t pictures, std::size_t digits)
{
    char text[160];
    std::snprintf(text, sizeof text, "%lld/%zu exact (%.1f %%), digits %.2f %%, margin %lld",
                  static_cast<long long>(score.Exact), pictures, 100.0 * score.Exact / pictures,
                  100.0 * (1.0 - static_cast<double>(score.Edits) / digits), static_cast<long long>(score.Margin));
    return text;
}

// Sums the lengths of the labels instead of assuming eight digits each, so labels of 8 and 7
// digits give 15. This is the divisor of the digit share in Describe.
std::size_t DigitCount(const std::vector<TLabelledPicture>& pictures)
{
    std::size_t digits = 0;
    for (const TLabelledPicture& picture : pictures)
        digits += picture.Number.size();
    return digits;
}

// The steady clock does not jump when the system time is set, so the spans cannot come out
// negative.
double SecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The lines train_base prints as the training goes: the scores on stdout with the
// time each pass took, the column a pass has reached on stderr.
class TTrainBaseLines final : public TTrainingReport {
public:
    // Takes counts instead of the pictures, because main hands the training pictures over to
    // RunTraining while this report is still in use.
    TTrainBaseLines(std::string baseFile, std::chrono::steady_clock::time_point start, std::size_t trainingCount,
                    std::size_t trainingDigits, std::size_t evaluationCount, std::size_t evaluationDigits)
        : baseFile_(std::move(baseFile)), start_(start), trainingCount_(trainingCount), trainingDigits_(trainingDigits),
          evaluationCount_(evaluationCount), evaluationDigits_(evaluationDigits)
    {
    }

    // Must come before the first PassDone, since it starts the clock that the first pass is timed
    // with. The second score is not printed.
    void Started(const TTrainingScore& training, const TTrainingScore&) override
    {
        std::cout << "starting templates: " << Describe(training, trainingCount_, trainingDigits_) << '\n';
        passStart_ = std::chrono::steady_clock::now();
    }
    void PassProgress(int done, int total) override
    {
        // The carriage return writes each column over the last one on the same terminal line. It
        // goes to stderr so that redirected scores stay free of it.
        std::cerr << "\r  column " << done << "/" << total << std::flush;
    }
    void PassDone(int step, int kept, const TTrainingScore& training) override
    {
        // Takes the cursor back to the start of the line, so on a terminal the step's result is
        // written over the progress text.
        std::cerr << '\r';
        std::cout << "step " << step << ": " << kept << " changes kept, "
                  << Describe(training, trainingCount_, trainingDigits_) << " (" << SecondsSince(passStart_) << " s)\n";
        // Restarted after printing, so each time covers one pass only, whereas Written counts from
        // the start of the run.
        passStart_ = std::chrono::steady_clock::now();
    }
    void Written() override { std::cout << "wrote " << baseFile_ << " after " << SecondsSince(start_) << " s\n"; }
    void Finished(const TTrainingScore& heldOut) override
    {
        std::cout << "unseen pictures, trained base: " << Describe(heldOut, evaluationCount_, evaluationDigits_)
                  << '\n';
    }

private:
    std::string baseFile_;
    std::chrono::steady_clock::time_point start_;
    // Holds no meaningful time until Started sets it.
    std::chrono::steady_clock::time_point passStart_;
    std::size_t trainingCount_;
    std::size_t trainingDigits_;
    std::size_t evaluationCount_;
    std::size_t evaluationDigits_;
};

} // namespace

int main(int argc, char** argv)
{
    CLI::App app("Trains a template base for the recognizer on random captures.", "train_base");
    std::uint64_t trainSeed = 1001;
    int trainCount = 8000;
    std::uint64_t evalSeed = 2002;
    int evalCount = 500;
    std::vector<int> steps = {24, 12, 6, 3};
    int threshold = ThresholdMin;
    unsigned threads = std::max(1u, std::thread::hardware_concurrency());
    std::string out = "baza.dat";
    std::string fontFile = DefaultFontFile;
    std::string shipped;
    std::string initial;
    std::string strips;
    std::string heldOutStrips;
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
    app.add_option("--strips", strips, "CSV of labelled strips (file,number) to train on beside the captures");
    app.add_option("--held-out-strips", heldOutStrips,
                   "CSV of labelled strips to evaluate on beside the unseen captures");
    CLI11_PARSE(app, argc, argv);
    // A capture depends only on the seed and its number, so with equal seeds evaluation capture 1
    // would be training capture 1 again, and the score would no longer be about unseen pictures.
    if (trainSeed == evalSeed) {
        std::cerr << "train_base: the training and evaluation seeds must differ\n";
        return 1;
    }

    try {
        const auto start = std::chrono::steady_clock::now();
        TDigitFont font(fontFile);
        // Made even when --init names another base, because the last comparison is with the
        // templates as the font draws them and not with the base the training began from.
        const TRecognizerWorkspace rendered = RenderTemplates(font);
        TTrainingRequest request;
        request.FontFile = fontFile;
        request.Steps = steps;
        request.Threshold = threshold;
        request.Threads = threads;
        request.Out = out;
        // Left unset without --init, in which case the training starts from the font's digits.
        if (!initial.empty())
            request.Initial = LoadCompleteBase(initial);
        std::vector<TLabelledPicture> training = Captures(fontFile, trainSeed, trainCount, threads);
        std::vector<TLabelledPicture> evaluation = Captures(fontFile, evalSeed, evalCount, threads);
        if (!strips.empty())
            Append(training, LabelledStrips(strips));
        if (!heldOutStrips.empty())
            Append(evaluation, LabelledStrips(heldOutStrips));
        // Counted after the held-out strips have joined, so that the digits match the pictures the
        // scores are taken over.
        const std::size_t evaluationDigits = DigitCount(evaluation);
        std::cout << "captures made in " << SecondsSince(start) << " s; " << threads << " threads\n";

        // The training counts must be read here, as the next statement moves the pictures away.
        // `training` is not to be used after that, while `evaluation` is passed without a move and
        // is read again below.
        TTrainBaseLines lines(out, start, training.size(), DigitCount(training), evaluation.size(), evaluationDigits);
        const TRecognizerWorkspace trained = RunTraining(request, std::move(training), evaluation, lines);
        std::cout << "unseen pictures, rendered base: "
                  << Describe(EvaluateTemplates(rendered->Templates, evaluation, threshold, threads),
                              evaluation.size(), evaluationDigits)
                  << '\n';

        if (!shipped.empty()) {
            std::vector<TLabelledPicture> pictures;
            // The names and the count are fixed, cap001.bmp to cap020.bmp, and each picture is
            // labelled with the same TestNumber, so the folder must hold captures of that number.
            for (int n = 1; n <= 20; ++n) {
                char name[32];
                std::snprintf(name, sizeof name, "cap%03d.bmp", n);
                pictures.push_back({LoadBmpFile((std::filesystem::path(shipped) / name).string()),
                                    std::string(TestNumber), {}});
            }
            std::cout << "shipped captures at threshold 1: "
                      << Describe(EvaluateTemplates(trained->Templates, pictures, 1, threads), pictures.size(),
                                  DigitCount(pictures))
                      << '\n';
        }
    } catch (const std::exception& error) {
        std::cerr << "train_base: " << error.what() << '\n';
        return 1;
    }
    return 0;
}
