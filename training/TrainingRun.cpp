/*
 * Trains a base by sending a single trainer through one pass per requested step, so each pass goes
 * on from the changes the previous one kept. The held-out pictures are only scored, with the start
 * templates and again with the trained ones, and never reach the trainer.
 */
#include "training/TrainingRun.h"

#include <utility>

#include "platform/OutputFile.h"

namespace {

TRecognizerWorkspace StartTemplates(const TTrainingRequest& request)
{
    // Given initial templates, the font file is never opened.
    if (request.Initial)
        return *request.Initial;
    TDigitFont font(request.FontFile);
    return RenderTemplates(font);
}

} // namespace

TRecognizerWorkspace RunTraining(const TTrainingRequest& request, std::vector<TLabelledPicture> training,
                                 const std::vector<TLabelledPicture>& heldOut, TTrainingReport& report)
{
    const TRecognizerWorkspace start = StartTemplates(request);
    const TTrainingScore heldOutBefore = EvaluateTemplates(start->Templates, heldOut, request.Threshold, request.Threads);
    TTemplateTrainer trainer(std::move(training), start->Templates, request.Threshold, request.Threads);
    report.Started(trainer.Score(), heldOutBefore);
    for (int step : request.Steps) {
        const int kept = trainer.RunPass(step, [&](int done, int total) { report.PassProgress(done, total); });
        report.PassDone(step, kept, trainer.Score());
    }

    // Written before the last evaluation, so a failure there cannot lose the trained base.
    WriteOutputFile(request.Out, EncodeSymbolBase(trainer.Templates()));
    report.Written();
    TRecognizerWorkspace trained(trainer.Templates());
    report.Finished(EvaluateTemplates(trained->Templates, heldOut, request.Threshold, request.Threads));
    return trained;
}
