#include "PhotoView.h"

#include <algorithm>
#include <cmath>

#include "SceneMath.h"

namespace {

double Radians(double degrees)
{
    return degrees * M_PI / 180;
}

cv::Matx33d AboutX(double angle)
{
    const double c = Cosine(angle), s = Sine(angle);
    return cv::Matx33d(1, 0, 0, 0, c, -s, 0, s, c);
}

cv::Matx33d AboutY(double angle)
{
    const double c = Cosine(angle), s = Sine(angle);
    return cv::Matx33d(c, 0, s, 0, 1, 0, -s, 0, c);
}

cv::Matx33d AboutZ(double angle)
{
    const double c = Cosine(angle), s = Sine(angle);
    return cv::Matx33d(c, -s, 0, s, c, 0, 0, 0, 1);
}

} // namespace

TPhotoView::TPhotoView(const TWagonScene& scene)
{
    const TPhoto& photo = scene.Photo;
    const double W = scene.Size.Width, H = scene.Size.Height;
    middle_ = cv::Point2d(W / 2, H / 2);
    halfDiagonal_ = std::sqrt(W * W + H * H) / 2;
    barrel_ = photo.Barrel;
    const double half = Radians(photo.FieldOfView) / 2;
    focal_ = W / 2 * Cosine(half) / Sine(half);
    // Turned right (yaw) and up (pitch), then rolled about the lens's axis: the roll
    // turns the picture clockwise by the tilt, as a track-side camera's tilt does.
    const cv::Matx33d unrolled = AboutY(Radians(photo.Yaw)) * AboutX(Radians(photo.Pitch));
    toCamera_ = AboutZ(Radians(scene.Camera.Tilt)) * unrolled.t();
    fromCamera_ = toCamera_.t();

    // The ray to the number's middle, and the camera along it at the distance that
    // gives the digits their height there: the photo's scale at a point of the side
    // falls as one over the camera's distance along that ray.
    const cv::Point2d plain = Unbend(cv::Point2d(photo.NumberX * W, photo.NumberY * H));
    const cv::Vec3d ray = fromCamera_ * cv::Vec3d((plain.x - middle_.x) / focal_, (plain.y - middle_.y) / focal_, 1);
    numberFacing_ = ray[2] / std::sqrt(ray.dot(ray));
    position_ = -ray;
    constexpr double step = 1e-4;
    cv::Point2d above, below;
    Sees(cv::Point2d(0, -step), above);
    Sees(cv::Point2d(0, step), below);
    const cv::Point2d across = below - above;
    position_ = -ray * (std::sqrt(across.dot(across)) / (2 * step));
}

bool TPhotoView::SeesNumberWithin(double degrees) const
{
    return numberFacing_ >= Cosine(Radians(degrees));
}

double TPhotoView::NumberObliquity() const
{
    return std::acos(std::clamp(numberFacing_, -1.0, 1.0)) * 180 / M_PI;
}

TPhotoView::TLook TPhotoView::Look(cv::Point2d photo) const
{
    const cv::Point2d plain = Unbend(photo);
    const cv::Vec3d ray = fromCamera_ * cv::Vec3d((plain.x - middle_.x) / focal_, (plain.y - middle_.y) / focal_, 1);
    TLook look;
    look.Plain = plain;
    // The camera stands before the side (z < 0): a ray that does not head into it
    // passes it by.
    if (ray[2] <= 1e-9) {
        look.Up = ray[1] < 0;
        return look;
    }
    const double along = -position_[2] / ray[2];
    look.OnSide = true;
    look.Side = cv::Point2d(position_[0] + along * ray[0], position_[1] + along * ray[1]);
    return look;
}

bool TPhotoView::Sees(cv::Point2d side, cv::Point2d& photo) const
{
    const cv::Vec3d seen = toCamera_ * (cv::Vec3d(side.x, side.y, 0) - position_);
    if (seen[2] <= 1e-9)
        return false;
    photo = Bend(middle_ + focal_ * cv::Point2d(seen[0] / seen[2], seen[1] / seen[2]));
    return true;
}

cv::Point2d TPhotoView::Bend(cv::Point2d plain) const
{
    const cv::Point2d offset = plain - middle_;
    const double r = std::sqrt(offset.dot(offset)) / halfDiagonal_;
    // The root of Barrel r r_drawn^2 + r_drawn - r = 0 that is r at no distortion, in
    // the form that stays exact as Barrel goes to 0.
    const double drawn = 2 / (1 + std::sqrt(1 + 4 * barrel_ * r * r));
    return middle_ + offset * drawn;
}

cv::Point2d TPhotoView::Unbend(cv::Point2d drawn) const
{
    const cv::Point2d offset = drawn - middle_;
    const double r2 = offset.dot(offset) / (halfDiagonal_ * halfDiagonal_);
    return middle_ + offset / (1 - barrel_ * r2);
}
