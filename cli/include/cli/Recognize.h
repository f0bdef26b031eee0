#pragma once

// railnum recognize: many pictures, on all cores, in input order.

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "cli/ReadReport.h"
#include "engine/LineScanner.h"

enum class TOutputFormat { Text, Json, Csv };

// The columns of --format csv, which the help text names too.
inline constexpr const char* RecognizeCsvHeader = "file,text,verdict,check_digit,elapsed_ms,error";

struct TRecognizeOptions {
    std::string BaseFile;                            // empty: the data folders' StripBaseName
    std::int32_t Threshold = ThresholdMin;           // ThresholdMin..ThresholdMax
    std::string Expected = std::string(TestNumber);  // the verdict compares the text with it
    bool ExpectGiven = false;                        // the summary counts exact reads only then
    TOutputFormat Format = TOutputFormat::Text;
    TPicking Picking = TPicking::Peaks;
    unsigned Jobs = 0;                               // worker threads; 0 for every core
    bool Progress = false;                           // a progress bar on err for long batches
    std::vector<std::string> Inputs;                 // files, folders whose .bmp files count, "-"
};

// Recognises every picture, each from a fresh copy of the loaded base, on Jobs
// threads, and writes one result per picture in input order, then a summary line on
// err. Returns an ExitCode.
int RunRecognize(const TRecognizeOptions& options, std::ostream& out, std::ostream& err);
