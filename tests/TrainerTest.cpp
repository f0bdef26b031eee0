#include "Trainer.h"

#include <gtest/gtest.h>

#include "CaptureRenderer.h"

namespace {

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
    const TTrainingScore evaluatedBefore = EvaluateTemplates(rendered->Templates, pictures, 1, 2);
    EXPECT_EQ(before.Exact, evaluatedBefore.Exact);
    EXPECT_EQ(before.Edits, evaluatedBefore.Edits);
    EXPECT_EQ(before.Margin, evaluatedBefore.Margin);

    const int kept = trainer.RunPass(48);
    EXPECT_GT(kept, 0);
    const TTrainingScore after = trainer.Score();
    EXPECT_TRUE(after.BetterThan(before));
    const TTrainingScore evaluatedAfter = EvaluateTemplates(trainer.Templates(), pictures, 1, 2);
    EXPECT_EQ(after.Exact, evaluatedAfter.Exact);
    EXPECT_EQ(after.Edits, evaluatedAfter.Edits);
    EXPECT_EQ(after.Margin, evaluatedAfter.Margin);

    // The same training on one thread keeps the same changes: the base a run makes
    // does not depend on the machine's cores.
    TTemplateTrainer alone(pictures, rendered->Templates, 1, 1);
    alone.RunPass(48);
    for (int k = 0; k < SymbolCount; ++k)
        for (int x = 0; x < SymbolColumns; ++x)
            ASSERT_EQ(alone.Templates()[k].Columns[x], trainer.Templates()[k].Columns[x]) << k << " column " << x;
}

} // namespace
