#pragma once

// railnum read: the wagon number found in camera frames of any format. The command
// runs in railnum-frames, which railnum hands it to: the frame reader's libraries
// (OpenCV, libpng, libjpeg) would slow every start of railnum. This header names no
// type of theirs, so that railnum's own parser can hold the command's options.

#include <cstdint>
#include <functional>
#include <optional>
#include <iosfwd>
#include <string>
#include <vector>

#include "cli/Recognize.h"
#include "reader/LineNetModelName.h"

class TRecognizerWorkspace;
struct TFrameRead;
namespace cv {
class Mat;
}

// The digit heights, in frame pixels, a frame is searched for; where not given, from
// the locator's LeastDigitHeight to the picture's height.
struct TDigitHeights {
    std::optional<int> Min;
    std::optional<int> Max;
};
constexpr int GreatestDigitHeight = 65535;  // an absurd height is refused; one above the picture's searches its height

// What reads the lines of digits found: the learned line reader (a small network), the
// templates, or both (the network's number when it is sure of one, else the templates').
enum class TLineReader { Net, Templates, Both };

struct TLineReaderOptions {
    TLineReader Reader = TLineReader::Net;
    std::string ModelFile;  // empty: LineNetModelName of the data folders (reader/LineNetModelName.h)
};

// The columns of --format csv, which the help text names too.
inline constexpr const char* ReadCsvHeader =
    "file,number,text,check_digit,confidence,x,y,width,height,verdict,elapsed_ms,error";

struct TReadOptions {
    std::vector<std::string> BaseFiles;  // the first is read with first; none: the data folders' defaults
    TOutputFormat Format = TOutputFormat::Text;
    std::string StripsFolder;         // where each frame's strip is written as <name>.strip.bmp; empty: nowhere
    std::string LabelsFile;           // CSV rows file,number; empty: no verdicts
    unsigned Jobs = 0;                // worker threads; 0 for every core
    bool Progress = false;            // a progress bar on err for long batches
    std::vector<std::string> Inputs;  // frame files, folders of them, "-"
    TDigitHeights Heights;
    TLineReaderOptions Lines;
};

// How one frame (CV_8UC1) is read with the bases: ReadFrame, unless a test reads its own way.
using TFrameReading =
    std::function<TFrameRead(const std::vector<TRecognizerWorkspace>& bases, const cv::Mat& grey)>;

// ReadFrame searching for digits of these heights, with the line reader chosen; nothing
// when its model cannot be loaded, the refusal written to err as "railnum: <fault>".
std::optional<TFrameReading> FrameReadingOrReport(const TDigitHeights& heights, const TLineReaderOptions& lines,
                                                  std::ostream& err);

// The bases the chosen line reader reads with: none for the network alone, else those
// named or the data folders' defaults; nothing when they cannot be loaded, the refusal
// written to err.
std::optional<std::vector<TRecognizerWorkspace>> FrameBasesOrReport(const TLineReaderOptions& lines,
                                                                    const std::vector<std::string>& baseFiles,
                                                                    std::ostream& err);

// A frame (CV_8UC1) read with everything the reading needs loaded: the line reader's
// model, and the bases unless the network reads alone.
using TLoadedFrameReading = std::function<TFrameRead(const cv::Mat& grey)>;

// FrameReadingOrReport with its bases loaded (the named ones, else the data folders'
// defaults); nothing when they cannot be, the refusal written to err.
std::optional<TLoadedFrameReading> LoadedFrameReadingOrReport(const TDigitHeights& heights,
                                                              const TLineReaderOptions& lines,
                                                              const std::vector<std::string>& baseFiles,
                                                              std::ostream& err);

// The JSON object `read --format json` gives for a frame, for the frame encoded in
// `bytes` read with `reading` and named `name`; `decoded` tells whether the bytes were a
// frame (else the object has the decoder's refusal as its error).
std::string FrameBytesReadJson(const std::string& name, const std::vector<std::uint8_t>& bytes,
                               const TLoadedFrameReading& reading, bool& decoded);

// Reads every frame with the loaded base on Jobs threads and writes one result per
// frame in input order, then a summary line on err. Returns an ExitCode.
int RunRead(const TReadOptions& options, std::ostream& out, std::ostream& err);
int RunReadWith(const TReadOptions& options, const TFrameReading& reading, std::ostream& out, std::ostream& err);

using TReadCommand = int (*)(const TReadOptions& options, std::ostream& out, std::ostream& err);
