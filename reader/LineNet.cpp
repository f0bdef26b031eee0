#include "reader/LineNet.h"

#include <algorithm>
#include <cstring>
#include <locale>
#include <mutex>
#include <sstream>

#include <opencv2/dnn.hpp>
#include <opencv2/imgproc.hpp>

#include "engine/RegularFile.h"

namespace {

// A line whose pixels spread less than this still has its contrast stretched no further:
// a flat crop stays flat instead of showing its noise as digits.
constexpr double LeastSpread = 4.0;
// The model is a few megabytes, the threshold file one decimal number: anything much
// longer is neither.
constexpr std::size_t LongestModel = 64u << 20;
constexpr std::size_t LongestThresholdFile = 64;

// The whole file, refused (naming `what` and the file) when it is no regular file,
// cannot be read or is longer than `longest` bytes.
std::vector<unsigned char> WholeFile(const std::string& what, const std::string& file, std::size_t longest)
{
    const TRegularFile opened = OpenRegularFile(file);
    if (!opened.Fault.empty())
        throw TLineNetError(what + " " + file + ": " + opened.Fault);
    std::vector<unsigned char> bytes;
    const TReadOutcome outcome = ReadUpTo(opened.Descriptor.Get(), bytes, longest + 1);
    if (outcome.Error != 0)
        throw TLineNetError(what + " " + file + ": " + std::strerror(outcome.Error));
    if (bytes.size() > longest)
        throw TLineNetError(what + " " + file + ": longer than " + std::to_string(longest) + " bytes");
    return bytes;
}

double ThresholdOf(const std::string& file)
{
    const std::vector<unsigned char> bytes = WholeFile("line model threshold", file, LongestThresholdFile);
    std::istringstream in(std::string(bytes.begin(), bytes.end()));
    in.imbue(std::locale::classic());
    double threshold = 0;
    std::string rest;
    // A word fails the read (and leaves 0, which would take every reading); anything after
    // the number is no threshold file either.
    if (!(in >> threshold) || (in >> rest) || !(threshold >= 0 && threshold <= 1))
        throw TLineNetError("line model threshold " + file + ": not a number from 0 to 1");
    return threshold;
}

// The region as the network's input: grey, LineNetHeight x LineNetWidth, less its mean,
// over its spread.
void Normalise(const cv::Mat& region, float* out)
{
    cv::Mat scaled;
    cv::resize(region, scaled, cv::Size(LineNetWidth, LineNetHeight), 0, 0, cv::INTER_AREA);
    cv::Mat values;
    scaled.convertTo(values, CV_64F);
    cv::Scalar mean, spread;
    cv::meanStdDev(values, mean, spread);
    const double divisor = std::max(spread[0], LeastSpread);
    for (int y = 0; y < LineNetHeight; ++y)
        for (int x = 0; x < LineNetWidth; ++x)
            out[y * LineNetWidth + x] = static_cast<float>((values.at<double>(y, x) - mean[0]) / divisor);
}

} // namespace

std::string LineNetThresholdFile(const std::string& modelFile)
{
    const std::string ending = ".onnx";
    const bool onnx = modelFile.size() >= ending.size() &&
                      modelFile.compare(modelFile.size() - ending.size(), ending.size(), ending) == 0;
    return (onnx ? modelFile.substr(0, modelFile.size() - ending.size()) : modelFile) + ".threshold";
}

// OpenCV's Net may run one forward pass at a time: the model keeps a net for each
// thread reading at once, made from the model's bytes when first needed.
struct TLineNet::TState {
    std::vector<unsigned char> Bytes;
    double Threshold = 0;
    std::mutex Lock;
    std::vector<cv::dnn::Net> Idle;

    cv::dnn::Net Take()
    {
        {
            const std::lock_guard<std::mutex> guard(Lock);
            if (!Idle.empty()) {
                cv::dnn::Net net = Idle.back();
                Idle.pop_back();
                return net;
            }
        }
        return cv::dnn::readNetFromONNX(reinterpret_cast<const char*>(Bytes.data()), Bytes.size());
    }

    void Give(cv::dnn::Net net)
    {
        const std::lock_guard<std::mutex> guard(Lock);
        Idle.push_back(std::move(net));
    }
};

TLineNet::TLineNet(const std::string& modelFile) : state_(std::make_unique<TState>())
{
    state_->Bytes = WholeFile("line model", modelFile, LongestModel);
    state_->Threshold = ThresholdOf(LineNetThresholdFile(modelFile));
    cv::dnn::Net net;
    cv::Mat probe;
    try {
        net = state_->Take();
        const int shape[] = {1, 1, LineNetHeight, LineNetWidth};
        net.setInput(cv::Mat(4, shape, CV_32F, cv::Scalar(0)));
        probe = net.forward();
    } catch (const cv::Exception& error) {
        throw TLineNetError("line model " + modelFile + ": OpenCV cannot run it (" + error.err + ")");
    }
    if (probe.dims != 4 || probe.size[0] != 1 || probe.size[1] != CtcClasses || probe.size[2] != 1 ||
        probe.size[3] != LineNetColumns || probe.type() != CV_32F)
        throw TLineNetError("line model " + modelFile + ": its output is not the " + std::to_string(LineNetColumns) +
                            " columns of a line");
    state_->Give(std::move(net));
}

TLineNet::~TLineNet() = default;
TLineNet::TLineNet(TLineNet&&) noexcept = default;
TLineNet& TLineNet::operator=(TLineNet&&) noexcept = default;

double TLineNet::Threshold() const
{
    return state_->Threshold;
}

std::vector<TCtcNumber> TLineNet::Read(const cv::Mat& grey, const std::vector<cv::Rect>& regions) const
{
    std::vector<TCtcNumber> reads(regions.size());
    std::vector<std::size_t> read;  // the regions with pixels, in the batch's order
    const cv::Rect frame(0, 0, grey.cols, grey.rows);
    for (std::size_t i = 0; i < regions.size(); ++i)
        if (!(regions[i] & frame).empty())
            read.push_back(i);
    if (read.empty())
        return reads;
    const int shape[] = {static_cast<int>(read.size()), 1, LineNetHeight, LineNetWidth};
    cv::Mat batch(4, shape, CV_32F);
    for (std::size_t k = 0; k < read.size(); ++k)
        Normalise(grey(regions[read[k]] & frame), batch.ptr<float>(static_cast<int>(k)));
    cv::dnn::Net net = state_->Take();
    net.setInput(batch);
    const cv::Mat columns = net.forward().clone();
    state_->Give(std::move(net));
    for (std::size_t k = 0; k < read.size(); ++k)
        reads[read[k]] = DecodeCtcNumber(columns.ptr<float>(static_cast<int>(k)), LineNetColumns);
    return reads;
}
