#pragma once

// railnum watch: the wagons passing a camera logged as they pass. Like read, the
// command runs in railnum-frames; this header names no type of the frame reader's
// libraries, so that railnum's own parser can hold the command's options.

#include <cstddef>
#include <iosfwd>
#include <string>
#include <vector>

#include "cli/Read.h"
#include "reader/WagonFusion.h"

struct TWatchCommandOptions {
    std::string Source;  // a video file, a folder, a stream URL or a camera device
    std::string Log;     // a SQLite file, or a PostgreSQL URI
    std::vector<std::string> BaseFiles;
    TDigitHeights Heights;
    TLineReaderOptions Lines;
    std::size_t Gap = DefaultWagonGap;
    std::size_t Quiet = 25;
    unsigned Jobs = 0;
};

// The most --quiet takes.
inline constexpr std::size_t MaxQuietFrames = 100000;

// Watches the source until it ends (a video file) or SIGINT or SIGTERM comes, logging
// each wagon, and a line for each on out. Returns an ExitCode.
int RunWatch(const TWatchCommandOptions& options, std::ostream& out, std::ostream& err);
using TWatchCommand = int (*)(const TWatchCommandOptions& options, std::ostream& out, std::ostream& err);
