#pragma once

// The exact engine on one strip picture (63 x 18 pixels), as `railnum recognize`
// reads it: a ten-column window slid across the picture, the digits at the confidence
// peaks above the threshold joined into the text. The engine reads the red channel.

#include <optional>
#include <string>
#include <vector>

#include <railnum/Base.h>
#include <railnum/CheckDigit.h>
#include <railnum/Export.h>
#include <railnum/PixelBuffer.h>

namespace railnum {

struct RecognizeOptions {
    int threshold = 1;                    // 1..200: the confidence a peak must exceed
    std::optional<std::string> expected;  // the number the verdict compares the text with
};

// One window position and what the peak picking made of it.
struct Position {
    int position = 0;    // the picture column where the window starts
    int confidence = 0;  // per cent by which the nearest template beats the runner-up
    int symbol = -1;     // the nearest template's digit
    bool accepted = false;
};

struct Recognition {
    std::string text;  // the accepted digits, leftmost first
    CheckDigit checkDigit = CheckDigit::NotEightDigits;
    std::optional<bool> matchesExpected;  // with RecognizeOptions::expected: the tool's OK (true) or ERROR
    std::vector<Position> positions;      // every scanned position, leftmost first
};

// Reads a BMP file. Throws Error when it cannot be loaded ("<file>: <the loader's
// message>"), and for a threshold outside 1..200.
RAILNUM_EXPORT Recognition Recognize(const Base& base, const std::string& bmpFile,
                                     const RecognizeOptions& options = {});

// Reads pixels in memory: grey as red = green = blue, colour in the order stated. At
// most 32,768 pixels on a side and 2^26 in all, as the BMP loader takes. Throws Error
// for a buffer refused (PixelBuffer.h) and a threshold outside 1..200.
RAILNUM_EXPORT Recognition Recognize(const Base& base, const PixelBuffer& picture,
                                     const RecognizeOptions& options = {});

} // namespace railnum
