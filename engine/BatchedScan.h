#pragma once

// The classifier at every window position of a scan at once. Instead of one column
// pair at a time, each template column is matched with its window column at many
// positions side by side, several positions to a vector register, with the same
// shifts, offsets and distances as the plain record operations. Column pairs beyond
// what the vectors hold exactly (values a damaged base may hold, a distance past the
// cut-off on the way) are matched one by one by the fast path.

#include <cstdint>
#include <vector>

#include "engine/CompSym.h"
#include "engine/Picture.h"

// What CaptureWindow(recognizer, picture, p, p + windowWidth) followed by
// ClassifyWindow(recognizer) gives at each p = 0 .. count - 1 in turn, element p for
// position p; the workspace ends as that sequence leaves it (the last window captured,
// its classification). windowWidth is 0..50. The kernel is the one built for AVX2 where
// the processor has it, unless `baselineKernel`.
std::vector<TClassification> ClassifyWindowsAtOnce(TSymbolRecognizer& recognizer, const TPicture& picture,
                                                   std::int32_t windowWidth, std::int32_t count,
                                                   bool baselineKernel = false);

// The template distances those classifications rate, element p for position p: what
// CaptureWindow followed by WindowDistances gives there. The workspace ends as
// ClassifyWindowsAtOnce leaves it.
std::vector<TTemplateDistances> WindowDistancesAtOnce(TSymbolRecognizer& recognizer, const TPicture& picture,
                                                      std::int32_t windowWidth, std::int32_t count,
                                                      bool baselineKernel = false);
