#pragma once

// The SVG plot of a trace.

#include <string>

#include "Trace.h"

// The picture enlarged, the columns each accepted digit's template covered under it,
// and the confidence at every window position on a log scale, with the threshold line
// and the accepted peaks marked with their digits.
std::string TracePlot(const TTraceRun& run);
