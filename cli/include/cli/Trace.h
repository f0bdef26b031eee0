#pragma once

// railnum trace: the whole scan of one picture, as a table, JSON or an SVG plot, with
// what the peak picking and the decoder each read from it.

#include <cstdint>
#include <iosfwd>
#include <string>

#include "cli/ReadReport.h"
#include "decoder/NumberDecoder.h"
#include "engine/CompSym.h"
#include "engine/Picture.h"

struct TTraceOptions {
    std::string BaseFile;  // empty: the data folders' StripBaseName
    std::int32_t Threshold = ThresholdMin;  // ThresholdMin..ThresholdMax
    std::string File;            // the picture
    bool Json = false;           // JSON instead of the text table
    std::string PlotFile;        // when set, an SVG plot is written there too
};

// One traced picture: what the table and the JSON write and the plot draws.
struct TTraceRun {
    std::string File;
    std::int32_t Threshold = ThresholdMin;
    TReadReport Read;  // the peak picking's, against TestNumber; Decoded marks the decoder's digits
    TDecoding Decoding;  // what the decoder read of the same scan
    TPicture Picture;
    std::int32_t TemplateWidths[SymbolCount] = {};  // as the matcher clamps them
};

// Returns an ExitCode.
int RunTrace(const TTraceOptions& options, std::ostream& out, std::ostream& err);
