#pragma once

// The learned line reader: a small convolutional network, trained on generated lines,
// reading a crop around a line of digits as a wagon number (CtcNumber.h). The model is
// an ONNX file run by OpenCV's dnn module; beside it, a text file holds the confidence
// above which a reading is taken as the number, chosen when the model was made (on
// generated lines of other seeds than it was trained on).

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <opencv2/core/mat.hpp>
#include <opencv2/core/types.hpp>

#include "reader/CtcNumber.h"

class TLineNetError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The input the model takes: grey lines this many pixels across and high.
constexpr int LineNetWidth = 160;
constexpr int LineNetHeight = 32;
// The columns it reads a line as, each four pixels of its input across.
constexpr int LineNetColumns = LineNetWidth / 4;

// The file of a model's threshold: the model's name with this ending instead of .onnx.
std::string LineNetThresholdFile(const std::string& modelFile);

class TLineNet {
public:
    // Loads the model and its threshold file. Throws TLineNetError naming the file for a
    // file that is missing or not a regular file, a model OpenCV cannot load or whose
    // output is not the columns of a line, and a threshold that is not a number in 0..1.
    explicit TLineNet(const std::string& modelFile);
    ~TLineNet();
    TLineNet(TLineNet&&) noexcept;
    TLineNet& operator=(TLineNet&&) noexcept;

    double Threshold() const;

    // Reads each region of the frame (CV_8UC1) as one line, in one pass of the network.
    // Regions are clipped to the frame; an empty one reads as no number. Safe to call
    // from several threads at once.
    std::vector<TCtcNumber> Read(const cv::Mat& grey, const std::vector<cv::Rect>& regions) const;

private:
    struct TState;
    std::unique_ptr<TState> state_;
};
