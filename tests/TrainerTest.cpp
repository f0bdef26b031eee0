#include "training/Trainer.h"

#include <algorithm>
#include <iterator>
#include <tuple>

#include <gtest/gtest.h>

#include "training/CaptureRenderer.h"
#include "training/Random.h"

namespace {

auto Fields(const TTrainingScore& score)
{
    return std::tuple(score.Exact, score.Edits, score.Margin);
}

TEST(EditDistance, CountsInsertionsDeletionsAndSubstitutions)
{
    struct Case {
        const char* a;
        const char* b;
        int distance;
    } const cases[] = {
        {"66730565", "66730565", 0}, {"6673056", "66730565", 1}, {"667305651", "66730565", 1},
        {"66780565", "66730565", 1}, {"", "66730565", 8},        {"56730566", "66730565", 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(EditDistance(c.a, c.b), c.distance) << c.a << " against " << c.b;
}

// The trainer classifies a position again only where the changed template's distance
// takes part before or after the change. Beyond its limit any distance must leave the
// classification as it is, ties and distances of NoDistance or more included, and the
// limit must not move with the template's own distance, which a trial changes.
TEST(DecisiveLimits, ADistanceBeyondItsLimitNeverChangesTheClassification)
{
    const std::int32_t values[] = {1, 2, 3, 40, 63, NoDistance - 1, NoDistance, NoDistance + 5};
    TRandom random(5);
    for (int round = 0; round < 5000; ++round) {
        std::int32_t distances[SymbolCount];
        for (std::int32_t& distance : distances)
            distance = values[random.Below(static_cast<int>(std::size(values)))];
        std::int32_t limits[SymbolCount];
        DecisiveLimits(distances, limits);
        const TClassification before = ClassifyDistances(distances);
        for (int k = 0; k < SymbolCount; ++k)
            for (std::int32_t value : values) {
                std::int32_t changed[SymbolCount];
                std::copy(std::begin(distances), std::end(distances), changed);
                changed[k] = value;
                std::int32_t changedLimits[SymbolCount];
                DecisiveLimits(changed, changedLimits);
                ASSERT_EQ(changedLimits[k], limits[k]) << "round " << round << ", template " << k << " at " << value;
                if (distances[k] <= limits[k] || value <= limits[k])
                    continue;
                const TClassification after = ClassifyDistances(changed);
                ASSERT_EQ(std::tuple(after.Symbol, after.Confidence), std::tuple(before.Symbol, before.Confidence))
                    << "round " << round << ", template " << k << " at " << value;
            }
    }
}

std::vector<TLabelledPicture> SomeCaptures(TDigitFont& font, int count)
{
    std::vector<TLabelledPicture> pictures;
    for (int n = 1; n <= count; ++n) {
        pictures.push_back(MakeCapture(font, 4242, n, ""));
    }
    return pictures;
}

// The trainer keeps its own copies of the distances; whatever it keeps must score
// the base exactly as the recognizer reads it.
TEST(TemplateTrainer, ScoresAsTheRecognizerReadsAndNeverGetsWorse)
{
    TDigitFont font(DefaultFontFile);
    const TRecognizerWorkspace rendered = RenderTemplates(font);
    const std::vector<TLabelledPicture> pictures = SomeCaptures(font, 24);

    TTemplateTrainer trainer(pictures, rendered->Templates, 1, 2);
    const TTrainingScore before = trainer.Score();
    EXPECT_EQ(Fields(before), Fields(EvaluateTemplates(rendered->Templates, pictures, 1, 2)));

    const int kept = trainer.RunPass(48);
    EXPECT_GT(kept, 0);
    const TTrainingScore after = trainer.Score();
    EXPECT_TRUE(after.BetterThan(before));
    EXPECT_EQ(Fields(after), Fields(EvaluateTemplates(trainer.Templates(), pictures, 1, 2)));

    // The same training on one thread keeps the same changes: the base a run makes
    // does not depend on the machine's cores.
    TTemplateTrainer alone(pictures, rendered->Templates, 1, 1);
    alone.RunPass(48);
    for (int k = 0; k < SymbolCount; ++k)
        for (int x = 0; x < SymbolColumns; ++x)
            ASSERT_EQ(alone.Templates()[k].Columns[x], trainer.Templates()[k].Columns[x]) << k << " column " << x;
}

// A trial scores only the positions and pictures that the change can affect; kept or
// not, it must score exactly as the recognizer reads the changed templates.
TEST(TemplateTrainer, ScoresEveryTrialAsTheRecognizerReadsTheChangedTemplates)
{
    TDigitFont font(DefaultFontFile);
    const TRecognizerWorkspace rendered = RenderTemplates(font);
    const std::vector<TLabelledPicture> pictures = SomeCaptures(font, 24);
    TTemplateTrainer trainer(pictures, rendered->Templates, 1, 2);
    trainer.RunPass(48);  // so that the trials start from kept changes
    TRandom random(2024);
    for (int column = 0; column < 40; ++column) {
        // A few rows of one column in turn, as a pass tries them, then another column.
        const int k = random.Below(SymbolCount);
        const int x = random.Below(TemplateWidth);
        for (int row = 0; row < 3; ++row) {
            const int y = random.Below(TemplateHeight);
            const std::int32_t value = random.Below(MaxIntensity + 1);
            TRecognizerWorkspace changed(trainer.Templates());
            changed->Templates[k].Columns[x][y] = value;
            EXPECT_EQ(Fields(trainer.ScoreWithChange(k, x, y, value)),
                      Fields(EvaluateTemplates(changed->Templates, pictures, 1, 2)))
                << "template " << k << ", column " << x << ", row " << y << " at " << value;
        }
    }
}

} // namespace
