#pragma once

// How a photo's pixels see the side of the train, and back: a pinhole camera turned
// from square to the side (yaw, pitch, roll), its lens's barrel distortion, and the
// side as a plane.
//
// The side is taken in its flat view: seen square on at the train's scale (pixels per
// mm, as a track-side frame's canvas), x to the right, y down, its origin at the
// number's middle. The camera stands where that middle shows at the photo's
// (NumberX, NumberY), the digits there DigitHeight pixels high: one pixel of the flat
// view up the side is one pixel of the photo there.
//
// The lens follows the division model: a point of the photo at r (in half-diagonals
// from its middle) shows what a plain lens shows at r / (1 - Barrel r^2), which takes
// a square root only to invert; the camera's angles go through Sine and Cosine.

#include <opencv2/core/matx.hpp>
#include <opencv2/core/types.hpp>

#include "scenes/SceneRenderer.h"

class TPhotoView {
public:
    // Of a scene whose Photo is taken; its fields in range (CheckScene).
    explicit TPhotoView(const TWagonScene& scene);

    // What the point of the photo (pixels, continuous) sees: a point of the side's flat
    // view, or, where its ray passes the side by, the sky (looking up) or the ground;
    // and where a plain lens would show it, which is where the background far behind
    // the train is seen from.
    struct TLook {
        bool OnSide = false;
        cv::Point2d Side;
        bool Up = false;  // off the side: the ray rises
        cv::Point2d Plain;
    };
    TLook Look(cv::Point2d photo) const;

    // Where a point of the side's flat view shows in the photo; false for a point
    // behind the camera.
    bool Sees(cv::Point2d side, cv::Point2d& photo) const;

    // Whether the ray to the number's middle meets the side within `degrees` of square.
    bool SeesNumberWithin(double degrees) const;
    // The degrees it does, for messages.
    double NumberObliquity() const;

private:
    cv::Point2d Bend(cv::Point2d plain) const;    // a plain lens's point as this lens draws it
    cv::Point2d Unbend(cv::Point2d drawn) const;  // the inverse

    cv::Point2d middle_;          // the photo's middle, pixels
    double halfDiagonal_ = 1;     // pixels
    double barrel_ = 0;
    double focal_ = 1;            // pixels
    cv::Matx33d toCamera_;        // side directions to the camera's: x right, y down, z ahead
    cv::Matx33d fromCamera_;
    cv::Vec3d position_;          // the camera in the side's flat view; the side is z = 0
    double numberFacing_ = 1;     // the cosine of the angle the number is seen at
};
