#pragma once

// A camera frame read: the lines of digits found in it turned into strips and read by
// the exact engine, the wagon number among them told by its check digit.

#include <cstdint>
#include <string>
#include <vector>

#include <opencv2/core/mat.hpp>

#include "engine/LineScanner.h"
#include "engine/Picture.h"
#include "engine/RecognizerWorkspace.h"
#include "reader/NumberLocator.h"

class TLineNet;

struct TFrameReadOptions {
    std::int32_t MaxCandidates = 8;         // lines read per frame at most, the likeliest first
    TLineSearch Search;                     // the digit heights looked for
};

// What one candidate line read as.
struct TCandidateRead {
    TNumberLine Line;
    TPicture Strip;                // what the engine read
    // A line of eight digit positions is decoded whole, any other read digit by digit.
    std::string Text;              // the eight digits that fit the strip best; or those the scan picked
    bool CheckDigitHolds = false;  // eight digits, the last the check digit of the others
    std::int32_t Confidence = 0;   // decoded: per cent by which the text fits better than any other
                                   // number (0 unless its check digit holds); picked: the smallest
                                   // confidence of its digits; of the surest strip that read the text
    std::int32_t Votes = 0;        // strips of the line, cut a little differently, that read the same
    int Base = 0;                  // the index of the base that read the strip kept
    // A line the learned line reader (LineNet.h) read instead has an empty Strip, Votes 1,
    // and for Confidence the per cent of the probability the network gives the text.
};

struct TFrameRead {
    // A line of about eight digit positions, each holding a mark, read as eight digits
    // whose check digit holds, the first 2 to 9 (a kind of wagon), by at least two of
    // its strips, clearly enough.
    bool Found = false;
    TCandidateRead Best;  // the number when found, else the likeliest of the rest (if any)
    std::vector<TCandidateRead> Candidates;  // every line read, Best among them
};

// Reads the frame (CV_8UC1; an empty frame has no number) with the base's templates;
// the base itself is not changed. Lines are read likeliest first, up to the first
// whose number is found. Throws std::invalid_argument for a frame of another type.
TFrameRead ReadFrame(const TRecognizerWorkspace& base, const cv::Mat& grey, const TFrameReadOptions& options = {});

// The same with several bases (one for each face numbers are stencilled in, say): a
// line of eight digit positions is read with each, and then with the one whose
// templates fit it closest. A base given more than once (the same templates) counts
// once. Throws std::invalid_argument as above, and for no base.
TFrameRead ReadFrame(const std::vector<TRecognizerWorkspace>& bases, const cv::Mat& grey,
                     const TFrameReadOptions& options = {});

// Reads the frame with the learned line reader: the lines the locator finds, and the
// whole frame when it is shaped like a line (a crop around one number), each as one
// crop in one pass of the network. The number is the surest reading of a wagon number
// above the model's threshold. Throws std::invalid_argument as above.
TFrameRead ReadFrame(const TLineNet& net, const cv::Mat& grey, const TFrameReadOptions& options = {});

// Both readers, on the lines the locator finds once: the network's number when it is
// sure of one, else what the templates read. Throws std::invalid_argument as above,
// and for no base.
TFrameRead ReadFrame(const std::vector<TRecognizerWorkspace>& bases, const TLineNet& net, const cv::Mat& grey,
                     const TFrameReadOptions& options = {});
