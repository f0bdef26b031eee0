/*
 * Turns a canvas drawn wider than the frame into that frame's picture. MakeLens builds one matrix
 * and the margin it calls for. Expose warps a canvas by that same TLens, so the canvas must have
 * been drawn at its size and margin, and Develop then adds defocus and noise to the result.
 * BlurRows reads rows of floats but Develop's noise loop reads bytes, so an image needs converting
 * between the two.
 */
#include "Camera.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "SceneRandom.h"

TLens MakeLens(const TWagonScene& scene)
{
    const TCamera& camera = scene.Camera;
    const double W = scene.Size.Width, H = scene.Size.Height;
    const double angle = camera.Tilt * M_PI / 180;
    const cv::Matx33d toCentre(1, 0, -W / 2, 0, 1, -H / 2, 0, 0, 1);
    const cv::Matx33d turn(Cosine(angle), -Sine(angle), 0, Sine(angle), Cosine(angle), 0, 0, 0, 1);
    // Divides by 1 - Keystone * x / W, x from the centre: at 0.1 the right edge is enlarged by 1 /
    // 0.95 and the left shrunk by 1 / 1.05.
    const cv::Matx33d keystone(1, 0, 0, 0, 1, 0, -camera.Keystone / W, 0, 1);
    const cv::Matx33d fromCentre(1, 0, W / 2, 0, 1, H / 2, 0, 0, 1);
    const cv::Matx33d lens = fromCentre * keystone * turn * toCentre;
    const cv::Matx33d inverse = lens.inv();
    double overshoot = 0;
    for (const cv::Point2d corner : {cv::Point2d(0, 0), cv::Point2d(W, 0), cv::Point2d(0, H), cv::Point2d(W, H)}) {
        const cv::Vec3d p = inverse * cv::Vec3d(corner.x, corner.y, 1);
        // Takes each frame corner back to the canvas and keeps the farthest it falls outside;
        // starting at 0 keeps the margin from going negative.
        overshoot = std::max({overshoot, -p[0] / p[2], p[0] / p[2] - W, -p[1] / p[2], p[1] / p[2] - H});
    }
    TLens result;
    result.Margin = static_cast<int>(std::ceil(overshoot + camera.MotionBlur)) + 4;
    result.Canvas = cv::Size(scene.Size.Width + 2 * result.Margin, scene.Size.Height + 2 * result.Margin);
    result.CanvasToFrame = lens * cv::Matx33d(1, 0, -result.Margin, 0, 1, -result.Margin, 0, 0, 1);
    return result;
}

void BlurRows(cv::Mat& image, double length)
{
    if (length < 0.3)
        return;
    const int channels = image.channels();
    // Whole taps as far as the length allows, and a partial one at each end.
    const int half = std::max(0, static_cast<int>(std::floor((length - 1) / 2)));
    // A length of 4 gives half = 1, so three whole taps and 0.5 at each end; up to a length of 1
    // the row stays as it was.
    const float tail = static_cast<float>(std::max(0.0, (length - (2 * half + 1)) / 2));
    const float norm = 1.0f / static_cast<float>(2 * half + 1 + 2 * tail);
    std::vector<double> sums(static_cast<std::size_t>(channels));
    // The row is overwritten in place, so the sums must read from a copy.
    std::vector<float> row(static_cast<std::size_t>(image.cols * channels));
    for (int y = 0; y < image.rows; ++y) {
        float* line = image.ptr<float>(y);
        std::copy(line, line + row.size(), row.begin());
        const auto at = [&](int x, int c) { return row[static_cast<std::size_t>(std::clamp(x, 0, image.cols - 1) * channels + c)]; };
        for (int c = 0; c < channels; ++c) {
            double sum = 0;
            for (int k = -half; k <= half; ++k)
                sum += at(k, c);
            sums[c] = sum;
        }
        for (int x = 0; x < image.cols; ++x) {
            for (int c = 0; c < channels; ++c) {
                const double partial = tail > 0 ? tail * (at(x - half - 1, c) + at(x + half + 1, c)) : 0.0;
                line[x * channels + c] = static_cast<float>((sums[c] + partial) * norm);
                // Slides the window one pixel on, so the cost doesn't grow with the length.
                sums[c] += at(x + half + 1, c) - at(x - half, c);
            }
        }
    }
}

cv::Mat Expose(const cv::Mat& canvas, const TLens& lens, const TWagonScene& scene, int frame)
{
    cv::Mat image;
    cv::warpPerspective(canvas, image, cv::Mat(lens.CanvasToFrame), cv::Size(scene.Size.Width, scene.Size.Height),
                        cv::INTER_LINEAR, cv::BORDER_REPLICATE);
    Develop(image, scene, frame);
    return image;
}

void Develop(cv::Mat& image, const TWagonScene& scene, int frame)
{
    const TCamera& camera = scene.Camera;
    if (camera.Defocus > 0.05)
        cv::GaussianBlur(image, image, cv::Size(0, 0), camera.Defocus);
    if (camera.Noise > 0) {
        // Seeded by frame, so a frame's noise repeats; the offset keeps it apart from TLight's
        // 1000 + frame for frames below 1000.
        TRandom random(TRandom::Derive(scene.Detail, 2000 + static_cast<std::uint64_t>(frame)));
        const int values = image.cols * image.channels();
        for (int y = 0; y < image.rows; ++y) {
            std::uint8_t* row = image.ptr<std::uint8_t>(y);
            for (int i = 0; i < values; ++i) {
                const double level = row[i];
                // The factor is 0.5 at black, 1 at level 128 and about 1.32 at 255.
                row[i] = ToLevel(level + camera.Noise * std::sqrt(0.25 + 0.75 * level / 128) * QuickNormal(random));
            }
        }
    }
}
