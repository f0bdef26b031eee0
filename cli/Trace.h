#pragma once

// railnum trace: the whole scan of one picture, as a table, JSON or an SVG plot.

#include <cstdint>
#include <iosfwd>
#include <string>

struct TTraceOptions {
    std::string BaseFile = "baza.dat";
    std::int32_t Threshold = 1;  // 1..200
    std::string File;            // the picture
    bool Json = false;           // JSON instead of the text table
    std::string PlotFile;        // when set, an SVG plot is written there too
};

// Returns an ExitCode.
int RunTrace(const TTraceOptions& options, std::ostream& out, std::ostream& err);
