#pragma once

// The SVG plot of a trace.

#include <string>

#include "cli/Trace.h"

// The picture enlarged, the columns each accepted digit's template covered under it,
// and the confidence at every window position on a log scale, with the threshold line,
// the accepted peaks marked with their digits above and the decoder's digits below.
std::string TracePlot(const TTraceRun& run);
