#pragma once

// railnum train: a template base trained on the user's own labelled captures.

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "engine/LineScanner.h"

struct TTrainOptions {
    std::string Out;                      // the base file to write
    std::string Folder;                   // labelled captures
    std::string Initial;                  // base to start from; empty: the digits as the capture font draws them
    std::vector<int> Steps = {24, 12, 6, 3};
    std::int32_t Threshold = ThresholdMin;  // the threshold the reads are scored at
    int HeldOutEvery = 5;                 // every n-th picture (by name) is held out of training
    unsigned Jobs = 0;                    // 0 for every core
};

// The label of a picture named by the number it shows: the digits its file name
// begins with ("66730565.bmp", "66730565_03.bmp"); empty when it begins otherwise.
std::string LabelFromFileName(const std::string& fileName);

// Returns an ExitCode.
int RunTrain(const TTrainOptions& options, std::ostream& out, std::ostream& err);
