// wagon_accuracy: how the frames of generated wagons the reader was not tuned on fuse
// into one number per wagon: wagons read exactly, unread and wrong, by polarity and
// digit height, first with each wagon's frames given apart (a folder per wagon), then
// with every wagon's frames in one sequence split where one wagon gives way to the
// next (a video); and the time the fusion takes beside the reading.
//
// Every frame goes through the same file decoding as `railnum wagons` (PNG or JPEG
// bytes, as the scene stores them). Times are one core's, by each thread's processor
// clock.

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

#include "BenchSupport.h"
#include "FrameReaders.h"
#include "PaintShareOptions.h"
#include "engine/CompSym.h"
#include "engine/RecognizerWorkspace.h"
#include "reader/FrameFile.h"
#include "reader/FrameReader.h"
#include "reader/WagonFusion.h"
#include "scenes/SceneFile.h"
#include "scenes/SceneRenderer.h"
#include "scenes/SceneRun.h"

namespace {



struct TWagonTruth {
    std::string Number;
    std::string Condition;  // polarity, height band
    std::vector<TWagonFrameRead> Reads;
    std::int32_t FramesFound = 0;       // frames whose number the reader found
    std::int32_t FramesFoundRight = 0;  // ... and it was the wagon's
};

struct TTally {
    int Wagons = 0;
    int Exact = 0;
    int Unread = 0;
    int Wrong = 0;

    void Add(const std::string& fused, const std::string& number)
    {
        ++Wagons;
        Exact += !fused.empty() && fused == number;
        Wrong += !fused.empty() && fused != number;
        Unread += fused.empty();
    }
};

using TTable = std::map<std::string, TTally>;

void PrintTable(const char* title, const TTable& table)
{
    std::printf("\n%s\n\n| polarity, digit height | wagons | read exactly | unread | wrong |\n|---|---|---|---|---|\n",
                title);
    TTally total;
    const auto row = [](const std::string& name, const TTally& tally) {
        const double wagons = std::max(1, tally.Wagons);
        std::printf("| %s | %d | %d (%.1f %%) | %d (%.1f %%) | %d (%.1f %%) |\n", name.c_str(), tally.Wagons,
                    tally.Exact, 100.0 * tally.Exact / wagons, tally.Unread, 100.0 * tally.Unread / wagons,
                    tally.Wrong, 100.0 * tally.Wrong / wagons);
    };
    for (const auto& [name, tally] : table) {
        row(name, tally);
        total.Wagons += tally.Wagons;
        total.Exact += tally.Exact;
        total.Unread += tally.Unread;
        total.Wrong += tally.Wrong;
    }
    row("all", total);
}

// Each wagon's frames fused apart.
TTable FuseApart(const std::vector<TWagonTruth>& wagons, const TFusionRules& rules)
{
    TTable table;
    for (const TWagonTruth& wagon : wagons)
        table[wagon.Condition].Add(FuseWagon(wagon.Reads, rules).Number, wagon.Number);
    return table;
}

struct TSequenceFigures {
    TTable ByCondition;  // each wagon once: read exactly, else wrong, else unread
    int Spans = 0;
};

// Every wagon's frames one after another, split and fused. A wagon is read exactly when
// a span holding some of its frames gives its number; a span that gives a number none
// of its frames' wagons has is wrong, charged to the wagon that owns most of its frames.
TSequenceFigures FuseSequence(const std::vector<TWagonTruth>& wagons, const TFusionRules& rules, std::size_t gap)
{
    std::vector<TWagonFrameRead> sequence;
    std::vector<std::size_t> owner;
    for (std::size_t w = 0; w < wagons.size(); ++w)
        for (const TWagonFrameRead& read : wagons[w].Reads) {
            sequence.push_back(read);
            owner.push_back(w);
        }
    std::vector<bool> exact(wagons.size()), wrong(wagons.size());
    TSequenceFigures figures;
    for (const TWagonSpan& span : SplitWagons(sequence, gap)) {
        ++figures.Spans;
        const std::vector<TWagonFrameRead> frames(sequence.begin() + static_cast<std::ptrdiff_t>(span.First),
                                                  sequence.begin() + static_cast<std::ptrdiff_t>(span.Last) + 1);
        const std::string number = FuseWagon(frames, rules).Number;
        if (number.empty())
            continue;
        std::map<std::size_t, int> owned;
        for (std::size_t f = span.First; f <= span.Last; ++f)
            ++owned[owner[f]];
        const auto own = std::find_if(owned.begin(), owned.end(),
                                      [&](const auto& wagon) { return wagons[wagon.first].Number == number; });
        if (own != owned.end())
            exact[own->first] = true;
        else
            wrong[std::max_element(owned.begin(), owned.end(),
                                   [](const auto& a, const auto& b) { return a.second < b.second; })
                      ->first] = true;
    }
    for (std::size_t w = 0; w < wagons.size(); ++w)
        figures.ByCondition[wagons[w].Condition].Add(exact[w] ? wagons[w].Number : wrong[w] ? "wrong" : "",
                                                     wagons[w].Number);
    return figures;
}

// The wagons whose frames fused apart into a number not theirs, with every frame's read.
void PrintWrongWagons(const std::vector<TWagonTruth>& wagons, const TFusionRules& rules)
{
    for (std::size_t w = 0; w < wagons.size(); ++w) {
        const std::string fused = FuseWagon(wagons[w].Reads, rules).Number;
        if (fused.empty() || fused == wagons[w].Number)
            continue;
        std::printf("\nwagon %zu, %s, read as %s:", w, wagons[w].Number.c_str(), fused.c_str());
        for (const TWagonFrameRead& read : wagons[w].Reads)
            std::printf(" %s%s/%d", read.Text.empty() ? "-" : read.Text.c_str(), read.Found ? "*" : "",
                        read.Confidence);
        std::printf("\n");
    }
}

TTally Total(const TTable& table)
{
    TTally total;
    for (const auto& [name, tally] : table) {
        total.Wagons += tally.Wagons;
        total.Exact += tally.Exact;
        total.Unread += tally.Unread;
        total.Wrong += tally.Wrong;
    }
    return total;
}

// The totals under other rules and gaps, one line each, for choosing the command's.
void PrintSweep(const std::vector<TWagonTruth>& wagons)
{
    std::printf("\nOther rules: exact / unread / wrong, apart and in sequence\n\n"
                "| agreeing | digit share | unconfirmed weight | gap | apart | sequence |\n|---|---|---|---|---|---|\n");
    for (const std::int32_t agreeing : {1, 2, 3})
        for (const double share : {0.5, 0.67, 0.75, 0.9})
            for (const double unconfirmed : {0.0, 0.5, 1.0})
                for (const std::size_t gap : {1, 2, 3, 4, 6}) {
                    const TFusionRules rules{agreeing, share, unconfirmed};
                    const TTally apart = Total(FuseApart(wagons, rules));
                    const TTally sequence = Total(FuseSequence(wagons, rules, gap).ByCondition);
                    std::printf("| %d | %.2f | %.1f | %zu | %d / %d / %d | %d / %d / %d |\n", agreeing, share,
                                unconfirmed, gap, apart.Exact, apart.Unread, apart.Wrong, sequence.Exact,
                                sequence.Unread, sequence.Wrong);
                }
}

} // namespace

int main(int argc, char** argv)
{
    CLI::App app("Measures the fusion of generated wagons' frames into one number per wagon.", "wagon_accuracy");
    std::vector<std::string> baseFiles = ShippedFrameBaseFiles();
    std::uint64_t seed = 9001;
    int wagonCount = 150;
    int framesPerWagon = 12;
    std::size_t gap = 3;
    TFusionRules rules;
    unsigned threads = std::max(1u, std::thread::hardware_concurrency());
    bool sweep = false;
    TSceneOptions options;
    app.add_option("--base", baseFiles, "Template bases, the first read with first")->capture_default_str();
    app.add_option("--seed", seed, "Seed of the wagons (tune on 5001-5999 only; 9001 is held out)")
        ->capture_default_str();
    app.add_option("--wagons", wagonCount, "Wagons")->check(CLI::PositiveNumber)->capture_default_str();
    app.add_option("--frames-per-wagon", framesPerWagon, "Frames per wagon")->check(CLI::Range(1, 1000))
        ->capture_default_str();
    app.add_option("--gap", gap, "Frames with no number that end a wagon in the sequence")->capture_default_str();
    app.add_option("--min-agreeing", rules.MinAgreeing, "Frames that must read the fused number")
        ->capture_default_str();
    app.add_option("--min-digit-share", rules.MinDigitShare, "Share of the votes each fused digit must have")
        ->capture_default_str();
    app.add_option("--unconfirmed-weight", rules.UnconfirmedWeight, "Weight of a vote the reader did not find")
        ->capture_default_str();
    AddPaintShareOptions(app, options);
    TReaderChoice reading;
    AddReaderOptions(app, reading);
    app.add_option("--threads", threads, "Threads")->check(CLI::PositiveNumber)->capture_default_str();
    app.add_flag("--sweep", sweep, "Also the totals under a grid of other rules and gaps");
    CLI11_PARSE(app, argc, argv);

    try {
        // The engine's loader keeps what a short or missing file does not hold.
        const std::vector<TRecognizerWorkspace> bases = LoadBases(baseFiles);
        const TReader reader = ReaderOf(reading.Name, bases, reading.Model);
        options.FramesPerWagon = framesPerWagon;

        std::vector<TWagonTruth> wagons(static_cast<std::size_t>(wagonCount));
        std::mutex mutex;
        double readingMilliseconds = 0;
        ForEachSceneFrame(options, seed, static_cast<std::uint64_t>(wagonCount), threads,
                          [&](std::uint64_t w, const TWagonScene& scene, const TSceneFrame& frame) {
            const cv::Mat grey = DecodeFrame(EncodeSceneFrame(scene.Camera, frame.Image));
            const double start = ThreadMilliseconds();
            const TFrameRead read = reader(grey, {});
            const double spent = ThreadMilliseconds() - start;
            TWagonTruth& wagon = wagons[w];  // this wagon's frames come on this thread alone, in order
            wagon.Number = scene.Number;
            wagon.Condition = std::string(ToString(PolarityOf(scene))) + ", " + HeightBand(scene.DigitHeight);
            wagon.Reads.push_back(WagonFrameReadOf(read));
            wagon.FramesFound += read.Found;
            wagon.FramesFoundRight += read.Found && read.Best.Text == scene.Number;
            const std::lock_guard<std::mutex> lock(mutex);
            readingMilliseconds += spent;
        });

        const double fusionStart = ThreadMilliseconds();
        const TTable apart = FuseApart(wagons, rules);
        const TSequenceFigures sequence = FuseSequence(wagons, rules, gap);
        const double fusionMilliseconds = ThreadMilliseconds() - fusionStart;

        std::printf("wagon_accuracy: reader %s, bases %s, seed %llu, %d wagons of %d frames, stencil share %.2f, split share %.2f, "
                    "gap %zu, %d agreeing, digit share %.2f, unconfirmed weight %.2f\n",
                    reading.Name.c_str(), Listed(baseFiles).c_str(), static_cast<unsigned long long>(seed), wagonCount,
                    framesPerWagon,
                    options.StencilShare, options.SplitShare, gap, rules.MinAgreeing, rules.MinDigitShare, rules.UnconfirmedWeight);
        int found = 0, foundRight = 0, frames = 0;
        std::map<int, int> byRightFrames;
        for (const TWagonTruth& wagon : wagons) {
            found += wagon.FramesFound;
            foundRight += wagon.FramesFoundRight;
            frames += static_cast<int>(wagon.Reads.size());
            ++byRightFrames[wagon.FramesFoundRight];
        }
        std::printf("\nFrames: %d, the number found in %d, %d of them the wagon's\n", frames, found, foundRight);
        std::printf("\nWagons by frames that found the wagon's number\n\n| frames | wagons |\n|---|---|\n");
        for (const auto& [count, number] : byRightFrames)
            std::printf("| %d | %d |\n", count, number);
        PrintTable("Each wagon's frames apart (a folder per wagon)", apart);
        PrintTable("Every wagon's frames in one sequence, split by the command's rules", sequence.ByCondition);
        std::printf("\nThe sequence was split into %d wagons (of %d)\n", sequence.Spans, wagonCount);
        PrintWrongWagons(wagons, rules);
        if (sweep)
            PrintSweep(wagons);
        std::printf("\nTime on one core: reading %.0f ms (%.2f ms a frame), splitting and fusing both ways %.3f ms "
                    "(%.5f %% of the reading)\n",
                    readingMilliseconds, readingMilliseconds / std::max(1, frames), fusionMilliseconds,
                    100.0 * fusionMilliseconds / std::max(1e-9, readingMilliseconds));
    } catch (const std::exception& error) {
        std::cerr << "wagon_accuracy: " << error.what() << '\n';
        return 1;
    }
    return 0;
}
