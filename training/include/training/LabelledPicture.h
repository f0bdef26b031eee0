#pragma once

#include <string>
#include <vector>

#include "engine/Picture.h"

// A picture with the number it shows, for training and evaluating template bases.
struct TLabelledPicture {
    TPicture Picture;
    std::string Number;               // the digits it shows
    std::vector<double> DigitStarts;  // column where each digit's ink begins; empty when unknown
};
