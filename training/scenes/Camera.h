#pragma once

// The camera: its lens, which turns and tilts the canvas into the frame; the light,
// fixed in the frame; the motion blur of the train while the shutter is open; and the
// sensor, with its defocus and noise.

#include <cmath>
#include <cstdint>

#include <opencv2/core/mat.hpp>
#include <opencv2/core/matx.hpp>
#include <opencv2/core/types.hpp>

#include "SceneMath.h"
#include "WagonTrain.h"
#include "scenes/SceneRenderer.h"
#include "training/Random.h"

// How the camera sees the canvas: turned and tilted about the frame's centre. The canvas
// is the frame with a margin wide enough for the turned frame's corners and the motion blur.
struct TLens {
    int Margin = 0;
    cv::Size Canvas;
    cv::Matx33d CanvasToFrame;
};

TLens MakeLens(const TWagonScene& scene);

// The light, fixed in the frame: exposure, a gradient, vignetting, and a cast shadow on
// the train.
class TLight {
public:
    TLight(const TTrain& train, int frame)
        : train_(train), width_(train.Scene.Size.Width), height_(train.Scene.Size.Height),
          direction_(Cosine(train.LightAngle), Sine(train.LightAngle)),
          shadowNormal_(Cosine(train.ShadowAngle), Sine(train.ShadowAngle))
    {
        TRandom random(TRandom::Derive(train.Scene.Detail, 1000 + static_cast<std::uint64_t>(frame)));
        exposure_ = train.Exposure * (1 + train.ExposureSwing * random.Uniform(-1, 1));
    }

    // The light at frame pixel (x, y), before any shadow.
    float At(double x, double y) const
    {
        const double dx = (x - width_ / 2) / (width_ / 2), dy = (y - height_ / 2) / (height_ / 2);
        const double across = dx * direction_.x + dy * direction_.y * height_ / width_;
        return static_cast<float>(exposure_ * (1 + train_.Scene.Camera.LightGradient * across) *
                                  (1 - train_.Vignette * (dx * dx + dy * dy) / 2));
    }

    // 0 in the open .. 1 in the shadow's core.
    double Shadow(double x, double y) const
    {
        if (train_.Scene.Camera.Shadow <= 0)
            return 0;
        const double d = (x - train_.ShadowPoint.x) * shadowNormal_.x + (y - train_.ShadowPoint.y) * shadowNormal_.y;
        const double inside = train_.ShadowBand ? train_.ShadowWidth / 2 - std::abs(d) : d;
        return Smooth(-train_.ShadowSoftness, train_.ShadowSoftness, inside);
    }

    float OnTrain(double x, double y) const
    {
        return At(x, y) * static_cast<float>(1 - train_.Scene.Camera.Shadow * Shadow(x, y));
    }

private:
    const TTrain& train_;
    double width_, height_;
    cv::Point2d direction_, shadowNormal_;
    double exposure_ = 1;
};

// Motion blur: a box along the rows, of a length in pixels that may have a fraction.
void BlurRows(cv::Mat& image, double length);

// The sensor: the lens's turn and tilt, then Develop.
cv::Mat Expose(const cv::Mat& canvas, const TLens& lens, const TWagonScene& scene, int frame);

// The picture as the sensor leaves it: defocus, and noise that grows with the light.
void Develop(cv::Mat& image, const TWagonScene& scene, int frame);
