#pragma once

// One training of a template base, as `railnum train` and train_base both run it: the
// templates it starts from, one pass per step, the base written, and the pictures held
// out of training read before and after. Each program words the report its own way.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/LineScanner.h"
#include "engine/RecognizerWorkspace.h"
#include "training/CaptureRenderer.h"
#include "training/LabelledPicture.h"
#include "training/Trainer.h"

struct TTrainingRequest {
    std::optional<TRecognizerWorkspace> Initial;  // the templates to start from; none: the digits as the font draws them
    std::string FontFile = DefaultFontFile;
    std::vector<int> Steps;                       // intensity steps, one pass each
    std::int32_t Threshold = ThresholdMin;        // the threshold the reads are scored at
    unsigned Threads = 1;
    std::string Out;                              // the base file to write
};

// What a run tells as it goes.
class TTrainingReport {
public:
    virtual ~TTrainingReport() = default;
    // The start templates' scores on the training and the held-out pictures.
    virtual void Started(const TTrainingScore& training, const TTrainingScore& heldOut) = 0;
    // After each template column of a pass.
    virtual void PassProgress(int /*done*/, int /*total*/) {}
    virtual void PassDone(int step, int kept, const TTrainingScore& training) = 0;
    // The base is written whole.
    virtual void Written() {}
    // The trained templates' score on the held-out pictures.
    virtual void Finished(const TTrainingScore& heldOut) = 0;
};

// Trains on `training` and returns the trained templates. Throws TFontError when the
// start templates cannot be drawn (before anything is reported) and TOutputFileError
// when the base cannot be written (after the passes).
TRecognizerWorkspace RunTraining(const TTrainingRequest& request, std::vector<TLabelledPicture> training,
                                 const std::vector<TLabelledPicture>& heldOut, TTrainingReport& report);
