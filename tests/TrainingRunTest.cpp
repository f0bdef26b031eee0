#include "training/TrainingRun.h"

#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "CommandTest.h"
#include "platform/OutputFile.h"

namespace {

auto Fields(const TTrainingScore& score)
{
    return std::tuple(score.Exact, score.Edits, score.Margin);
}

// The calls a run made, in order, and the scores it gave.
class TRecordedReport final : public TTrainingReport {
public:
    void Started(const TTrainingScore& training, const TTrainingScore& heldOut) override
    {
        Calls.push_back("started");
        StartTraining = training;
        StartHeldOut = heldOut;
    }
    void PassProgress(int done, int total) override { LastProgress = {done, total}; }
    void PassDone(int step, int, const TTrainingScore&) override { Calls.push_back("step " + std::to_string(step)); }
    void Written() override { Calls.push_back("written"); }
    void Finished(const TTrainingScore& heldOut) override
    {
        Calls.push_back("finished");
        EndHeldOut = heldOut;
    }

    std::vector<std::string> Calls;
    TTrainingScore StartTraining;
    TTrainingScore StartHeldOut;
    TTrainingScore EndHeldOut;
    std::pair<int, int> LastProgress{0, 0};
};

class TrainingRunTest : public ::testing::Test {
protected:
    std::vector<TLabelledPicture> Captures(std::uint64_t seed, int count)
    {
        std::vector<TLabelledPicture> pictures;
        for (int n = 1; n <= count; ++n)
            pictures.push_back(MakeCapture(font_, seed, n, ""));
        return pictures;
    }

    TTrainingRequest Request(std::vector<int> steps, const std::string& out) const
    {
        TTrainingRequest request;
        request.Steps = std::move(steps);
        request.Threads = 2;
        request.Out = folder_.Path(out);
        return request;
    }

    TDigitFont font_{DefaultFontFile};
    TTestFolder folder_{"railnum-training-run"};
    const std::vector<TLabelledPicture> training_ = Captures(4242, 24);
    const std::vector<TLabelledPicture> heldOut_ = Captures(4343, 6);
};

TEST_F(TrainingRunTest, StartsFromTheDrawnDigitsAndWritesTheBaseItReturns)
{
    const TTrainingRequest request = Request({48, 24}, "trained.dat");
    TRecordedReport report;
    const TRecognizerWorkspace trained = RunTraining(request, training_, heldOut_, report);

    EXPECT_EQ(report.Calls, (std::vector<std::string>{"started", "step 48", "step 24", "written", "finished"}));
    EXPECT_EQ(report.LastProgress, std::pair(SymbolCount * TemplateWidth, SymbolCount * TemplateWidth));
    const TRecognizerWorkspace drawn = RenderTemplates(font_);
    EXPECT_EQ(Fields(report.StartTraining), Fields(EvaluateTemplates(drawn->Templates, training_, 1, 2)));
    EXPECT_EQ(Fields(report.StartHeldOut), Fields(EvaluateTemplates(drawn->Templates, heldOut_, 1, 2)));
    EXPECT_EQ(Fields(report.EndHeldOut), Fields(EvaluateTemplates(trained->Templates, heldOut_, 1, 2)));
    EXPECT_EQ(ReadFile(request.Out), EncodeSymbolBase(trained->Templates));
}

TEST_F(TrainingRunTest, StartsFromTheGivenTemplates)
{
    TRecognizerWorkspace given = RenderTemplates(font_);
    std::swap(given->Templates[3], given->Templates[8]);
    TTrainingRequest request = Request({}, "given.dat");
    request.Initial = given;
    TRecordedReport report;
    const TRecognizerWorkspace trained = RunTraining(request, training_, heldOut_, report);

    EXPECT_EQ(Fields(report.StartHeldOut), Fields(EvaluateTemplates(given->Templates, heldOut_, 1, 2)));
    EXPECT_EQ(EncodeSymbolBase(trained->Templates), EncodeSymbolBase(given->Templates));
}

// The write is checked: a base that could not be written is an error, not a report.
TEST_F(TrainingRunTest, ABaseThatCannotBeWrittenIsThrownAfterThePasses)
{
    const TTrainingRequest request = Request({24}, "missing/trained.dat");
    TRecordedReport report;
    EXPECT_THROW(RunTraining(request, training_, heldOut_, report), TOutputFileError);
    EXPECT_EQ(report.Calls, (std::vector<std::string>{"started", "step 24"}));
}

} // namespace
