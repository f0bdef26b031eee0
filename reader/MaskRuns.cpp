#include "MaskRuns.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include <opencv2/core.hpp>

#include "UnionFind.h"

namespace {

// Whether the pixels from `pixels` on that one TWord spans are all empty.
template <typename TWord>
bool Empty(const std::uint8_t* pixels)
{
    TWord word;
    std::memcpy(&word, pixels, sizeof word);
    return word == 0;
}

// The first set pixel of the row from x on, or `width`: empty stretches are skipped
// 32 pixels at a time, then eight, and the set pixel found within eight by halves.
int NextSet(const std::uint8_t* row, int x, int width)
{
    while (x + 32 <= width && Empty<std::uint64_t>(row + x) && Empty<std::uint64_t>(row + x + 8) &&
           Empty<std::uint64_t>(row + x + 16) && Empty<std::uint64_t>(row + x + 24))
        x += 32;
    while (x + 8 <= width && Empty<std::uint64_t>(row + x))
        x += 8;
    if (x + 8 <= width) {
        x += Empty<std::uint32_t>(row + x) ? 4 : 0;
        x += Empty<std::uint16_t>(row + x) ? 2 : 0;
        return row[x] == 0 ? x + 1 : x;
    }
    while (x < width && row[x] == 0)
        ++x;
    return x;
}

// Whether one of the `reach` pixels from p in the direction (dx, dy) is set.
bool SetNear(const cv::Mat& mask, cv::Point p, int dx, int dy, int reach)
{
    for (int k = 1; k <= reach; ++k) {
        const cv::Point q(p.x + k * dx, p.y + k * dy);
        if (q.x >= 0 && q.y >= 0 && q.x < mask.cols && q.y < mask.rows && mask.at<std::uint8_t>(q) != 0)
            return true;
    }
    return false;
}

// Clears the bridged runs along rows longer than `longest`; returns the pixels cleared.
std::vector<cv::Point> ClearRowRuns(cv::Mat& mask, int longest, int gap)
{
    std::vector<cv::Point> cleared;
    for (int y = 0; y < mask.rows; ++y) {
        std::uint8_t* row = mask.ptr<std::uint8_t>(y);
        int x = NextSet(row, 0, mask.cols);
        while (x < mask.cols) {
            const int first = x;
            int last = x;
            for (; x < mask.cols && x - last <= gap + 1; ++x)
                if (row[x] != 0)
                    last = x;
            if (last - first + 1 > longest)
                for (int i = first; i <= last; ++i)
                    if (row[i] != 0) {
                        cleared.emplace_back(i, y);
                        row[i] = 0;
                    }
            x = NextSet(row, last + 1, mask.cols);
        }
    }
    return cleared;
}

} // namespace

TMaskComponents LabelComponents(const cv::Mat& mask)
{
    CV_Assert(mask.type() == CV_8UC1);
    TMaskComponents result;
    std::vector<TRun>& runs = result.Runs;
    TUnionFind runSets;
    std::size_t aboveBegin = 0, aboveEnd = 0;  // the runs of the row above
    for (int y = 0; y < mask.rows; ++y) {
        const std::uint8_t* row = mask.ptr<std::uint8_t>(y);
        const std::size_t rowBegin = runs.size();
        for (int x = NextSet(row, 0, mask.cols); x < mask.cols; x = NextSet(row, x, mask.cols)) {
            const int start = x;
            while (x < mask.cols && row[x] != 0)
                ++x;
            runSets.Add();
            runs.push_back({y, start, x});
        }
        // Runs touch, diagonally too, when each begins no later than one past the other's end.
        std::size_t a = aboveBegin;
        for (std::size_t r = rowBegin; r < runs.size(); ++r) {
            while (a < aboveEnd && runs[a].X1 < runs[r].X0)
                ++a;
            for (std::size_t b = a; b < aboveEnd && runs[b].X0 <= runs[r].X1; ++b)
                runSets.Join(static_cast<int>(b), static_cast<int>(r));
        }
        aboveBegin = rowBegin;
        aboveEnd = runs.size();
    }

    std::vector<int> componentOfRoot(runs.size(), -1);
    std::vector<int> runComponent(runs.size());
    for (std::size_t r = 0; r < runs.size(); ++r) {
        const int root = runSets.Root(static_cast<int>(r));
        if (componentOfRoot[root] < 0) {
            componentOfRoot[root] = static_cast<int>(result.Components.size());
            result.Components.push_back({runs[r].X0, runs[r].Y, runs[r].X1, runs[r].Y + 1, 0, 0, 0});
        }
        const int c = runComponent[r] = componentOfRoot[root];
        TComponent& component = result.Components[c];
        component.X0 = std::min(component.X0, runs[r].X0);
        component.X1 = std::max(component.X1, runs[r].X1);
        component.Y1 = runs[r].Y + 1;
        component.Area += runs[r].X1 - runs[r].X0;
        ++component.RunCount;
    }
    int next = 0;
    for (TComponent& component : result.Components) {
        component.FirstRun = next;
        next += component.RunCount;
        component.RunCount = 0;
    }
    result.RunOrder.resize(runs.size());
    for (std::size_t r = 0; r < runs.size(); ++r) {
        TComponent& component = result.Components[runComponent[r]];
        result.RunOrder[component.FirstRun + component.RunCount++] = static_cast<int>(r);
    }
    return result;
}

void ClearLongRuns(cv::Mat& mask, int longestDown, int longestAcross, int gap)
{
    CV_Assert(mask.type() == CV_8UC1);
    const std::vector<cv::Point> clearedAcross = ClearRowRuns(mask, longestAcross, gap);
    // Columns as the rows of the transposed mask, whose runs lie in memory in order;
    // what they clear is cleared in the mask itself, fewer pixels than transposing back.
    cv::Mat transposed;
    cv::transpose(mask, transposed);
    std::vector<cv::Point> clearedDown = ClearRowRuns(transposed, longestDown, gap);
    for (cv::Point& p : clearedDown) {
        std::swap(p.x, p.y);
        mask.at<std::uint8_t>(p) = 0;
    }
    // A stroke crossed by the line reaches to within an eighth of the longest
    // stroke of it, whatever the line's width.
    const int reach = std::max(2, longestDown / 8);
    for (const cv::Point& p : clearedAcross)
        if (SetNear(mask, p, 0, -1, reach) && SetNear(mask, p, 0, 1, reach))
            mask.at<std::uint8_t>(p) = 255;
    for (const cv::Point& p : clearedDown)
        if (SetNear(mask, p, -1, 0, reach) && SetNear(mask, p, 1, 0, reach))
            mask.at<std::uint8_t>(p) = 255;
}
