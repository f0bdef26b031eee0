#pragma once

// railnum serve: the wagon log over HTTP, with a live page to check and correct it.
// Like read, the command runs in railnum-frames (it reads the frames posted to it); this
// header names no type of the frame reader's libraries.

#include <iosfwd>
#include <string>
#include <vector>

#include "cli/Read.h"

struct TServeCommandOptions {
    std::string Log;                        // a SQLite file, or a PostgreSQL URI
    std::string Listen = "127.0.0.1:8080";  // HOST:PORT
    std::string TokenFile;                  // the operators' token; empty: RAILNUM_TOKEN, else none
    std::vector<std::string> BaseFiles;
    TDigitHeights Heights;
    TLineReaderOptions Lines;
};

// The environment variable that may give the operators' token instead of a file.
inline constexpr const char* TokenVariable = "RAILNUM_TOKEN";

// Serves the log until SIGINT or SIGTERM. Returns an ExitCode.
int RunServe(const TServeCommandOptions& options, std::ostream& out, std::ostream& err);
using TServeCommand = int (*)(const TServeCommandOptions& options, std::ostream& out, std::ostream& err);
