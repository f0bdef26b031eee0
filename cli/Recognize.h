#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "LineScanner.h"

struct TRecognizeOptions {
    std::string BaseFile = "baza.dat";
    std::int32_t Threshold = 1;                   // 1..200
    std::string Expected = std::string(TestNumber);  // the verdict compares the text with it
    bool Json = false;                            // one JSON object per file instead of a line
    std::vector<std::string> Files;
};

// Recognises every file, each from a freshly loaded workspace, and writes one result
// per file in input order; failures go to err as well. Returns an ExitCode.
int RunRecognize(const TRecognizeOptions& options, std::ostream& out, std::ostream& err);
