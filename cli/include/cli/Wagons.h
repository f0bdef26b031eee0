#pragma once

// railnum wagons: one number per wagon passing the camera, fused from the numbers read
// in its frames. Like read, the command runs in railnum-frames; this header names no
// type of the frame reader's libraries, so that railnum's own parser can hold the
// command's options.

#include <cstddef>
#include <iosfwd>
#include <string>
#include <vector>

#include "cli/Read.h"
#include "reader/WagonFusion.h"

// The most --gap takes (WagonFusion.h's gap).
inline constexpr std::size_t MaxWagonGap = 100000;

// The columns of --format csv, which the help text names too.
inline constexpr const char* WagonsCsvHeader =
    "number,frames,frames_read,frames_agreeing,confidence,first_file,first_frame,last_file,last_frame,candidates";

struct TWagonsOptions {
    std::vector<std::string> BaseFiles;  // the first is read with first; none: the data folders' defaults
    TOutputFormat Format = TOutputFormat::Text;
    unsigned Jobs = 0;                // worker threads; 0 for every core
    std::size_t Gap = DefaultWagonGap;
    bool Progress = false;            // a progress bar on err for long batches
    std::vector<std::string> Inputs;  // folders (of frames, or of a folder per wagon), frame files, videos
    TDigitHeights Heights;
    TLineReaderOptions Lines;
};

// Reads every frame on Jobs threads, splits sequences into wagons and writes one result
// per wagon in input order, then a summary line on err. Returns an ExitCode.
int RunWagons(const TWagonsOptions& options, std::ostream& out, std::ostream& err);
int RunWagonsWith(const TWagonsOptions& options, const TFrameReading& reading, std::ostream& out, std::ostream& err);

using TWagonsCommand = int (*)(const TWagonsOptions& options, std::ostream& out, std::ostream& err);
