#pragma once

// Where the read of a picture showing the whole number was lost, as the accuracy
// benchmarks tell it: found (right or wrong); or the locator's lines looked at again:
// none on the number, one but past the lines the reader reads, one read as another
// number, one read right but not surely enough.

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include <opencv2/core/types.hpp>

#include "reader/FrameReader.h"
#include "reader/NumberLocator.h"

// Whether a line found lies on the number: it covers most of the number's ink, and
// little else.
inline bool OnNumber(const TNumberLine& line, const cv::Rect& number)
{
    const double common = (line.Box & number).area();
    return common >= 0.6 * number.area() && common >= 0.6 * line.Box.area();
}

// "found, right", "found, wrong", "not located", "located, but past the lines read",
// "located, misread" or "read, not confirmed", for a read made with `options`; `lines`
// are the locator's of the picture with options.Search.
inline std::string WhereLost(const std::vector<TNumberLine>& lines, const TFrameRead& read,
                             const TFrameReadOptions& options, const std::string& number, const cv::Rect& numberBox)
{
    if (read.Found)
        return read.Best.Text == number ? "found, right" : "found, wrong";
    const std::size_t readCount = std::min(lines.size(), static_cast<std::size_t>(options.MaxCandidates));
    const auto located = std::find_if(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(readCount),
                                      [&](const TNumberLine& line) { return OnNumber(line, numberBox); });
    if (located == lines.begin() + static_cast<std::ptrdiff_t>(readCount))
        return std::any_of(lines.begin(), lines.end(), [&](const TNumberLine& line) { return OnNumber(line, numberBox); })
                   ? "located, but past the lines read"
                   : "not located";
    const bool textRead = std::any_of(read.Candidates.begin(), read.Candidates.end(),
                                      [&](const TCandidateRead& candidate) { return candidate.Text == number; });
    return textRead ? "read, not confirmed" : "located, misread";
}
