#pragma once

// The commands on camera frames (read, wagons, watch, serve), which railnum hands over
// to railnum-frames beside it: railnum-frames runs them in its own process.

#include <iosfwd>

#include "cli/Read.h"
#include "cli/Serve.h"
#include "cli/Wagons.h"
#include "cli/Watch.h"

// How each is run in this process; a command left null is handed over.
struct TFramesCommands {
    TReadCommand Read = nullptr;
    TWagonsCommand Wagons = nullptr;
    TWatchCommand Watch = nullptr;
    TServeCommand Serve = nullptr;
};

// The whole tool as RunRailnum runs it, with the commands given run in this process
// (railnum-frames gives them all; a test may give its own).
int RunRailnumWithFrames(int argc, const char* const* argv, std::ostream& out, std::ostream& err,
                         const TFramesCommands& commands);
