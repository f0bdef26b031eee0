#pragma once

// The frame reader as the benchmarks run it, with the line reader chosen as the tool's
// --reader chooses it: "net", "templates" or "both".

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>
#include <opencv2/core/mat.hpp>

#include "engine/RecognizerWorkspace.h"
#include "reader/FrameReader.h"
#include "reader/LineNet.h"
#include "reader/LineNetModelName.h"

using TReader = std::function<TFrameRead(const cv::Mat& grey, const TFrameReadOptions& options)>;

// The line reader chosen on the command line, and its model: the shipped one unless told.
struct TReaderChoice {
    std::string Name = "net";
    std::string Model = std::string(RAILNUM_DATA_DIR) + "/" + LineNetModelName;
};

inline void AddReaderOptions(CLI::App& app, TReaderChoice& choice)
{
    app.add_option("--reader", choice.Name, "What reads the lines")
        ->check(CLI::IsMember({"net", "templates", "both"}))
        ->capture_default_str();
    app.add_option("--model", choice.Model, "The line reader's model")->capture_default_str();
}

// The bases must outlive the reader.
inline TReader ReaderOf(const std::string& choice, const std::vector<TRecognizerWorkspace>& bases,
                        const std::string& model)
{
    if (choice == "templates")
        return [&bases](const cv::Mat& grey, const TFrameReadOptions& options) { return ReadFrame(bases, grey, options); };
    const auto net = std::make_shared<const TLineNet>(model);
    if (choice == "net")
        return [net](const cv::Mat& grey, const TFrameReadOptions& options) { return ReadFrame(*net, grey, options); };
    return [&bases, net](const cv::Mat& grey, const TFrameReadOptions& options) {
        return ReadFrame(bases, *net, grey, options);
    };
}
