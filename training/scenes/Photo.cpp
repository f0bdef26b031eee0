#include "Photo.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "Camera.h"
#include "PhotoView.h"
#include "Stamp.h"
#include "Truth.h"
#include "WagonBody.h"

namespace {

// How far along the side, either way from the number, the train is drawn; further off
// (a fisheye or a steep view sees towards the vanishing point) the background shows.
constexpr double FarAlongSide = 60000;  // mm

// The markings are drawn flat over the part of the side the photo sees, at the
// train's scale as long as that takes no more pixels than this, else at a half, a
// quarter, ... of it; within cv::remap's 16-bit coordinates in any case. The canvas's
// pixels lie on the one lattice of their scale, so that a crop draws what the whole
// photo draws there.
constexpr double MarkingCanvasPixels = 8e6;
constexpr double LargestCanvasSide = 30000;

// Heights (mm above the rail) between which the side may carry markings.
constexpr double LowestMarking = -500;
constexpr double HighestMarking = 6000;

// Where a remapped pixel sees no flat canvas: before its first column.
constexpr float Nowhere = -10;

// The background is drawn for a frame's width and height and a fifth of them beyond
// each edge (Background.h), where a plain lens sees it; a fisheye sees further out,
// where the background's textures would hold their edge's values in streaks. There it
// is their mirror image.
double Folded(double at, double length)
{
    const double low = -0.2 * length, span = 1.4 * length;
    const double t = std::fmod(std::abs(at - low), 2 * span);
    return low + (t <= span ? t : 2 * span - t);
}

// The bounding box of points, grown point by point.
struct TExtent {
    double X0 = std::numeric_limits<double>::infinity(), Y0 = X0, X1 = -X0, Y1 = -X0;

    void Add(cv::Point2d p)
    {
        X0 = std::min(X0, p.x), Y0 = std::min(Y0, p.y);
        X1 = std::max(X1, p.x), Y1 = std::max(Y1, p.y);
    }
    bool Empty() const { return !(X1 >= X0 && Y1 >= Y0); }
};

// A flat canvas: its column c and row r are the side's flat point Origin + (c, r) / Zoom.
struct TFlatCanvas {
    cv::Point2d Origin;
    double Zoom = 1;
    cv::Mat Cover = cv::Mat(1, 1, CV_32FC1, cv::Scalar(0));  // 0..1

    // Where cv::remap takes the flat point from: the canvas's pixel i has its value at i.
    cv::Vec2f Source(cv::Point2d side) const
    {
        return cv::Vec2f(static_cast<float>((side.x - Origin.x) * Zoom - 0.5),
                         static_cast<float>((side.y - Origin.y) * Zoom - 0.5));
    }
};

// The canvas's cover as the photo's pixels see it, 0..255, from their sources.
cv::Mat Carried(const TFlatCanvas& canvas, const cv::Mat& sources)
{
    cv::Mat levels, seen;
    canvas.Cover.convertTo(levels, CV_8U, 255);
    cv::remap(levels, seen, sources, cv::noArray(), cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(0));
    return seen;
}

} // namespace

TSceneFrame TakePhoto(TSceneFaces& faces, TTrain& train)
{
    const TWagonScene& scene = train.Scene;
    const double s = train.Scale;
    const double h = scene.DigitHeight;
    const TPhotoView view(scene);
    const cv::Rect photoRect(0, 0, scene.Size.Width, scene.Size.Height);
    // The flat view's origin on the train: the middle of the number's ink.
    const double middleU = train.NumberU + (train.InkLeft + train.InkWidth / 2) / s;
    const double middleY = train.NumberY + train.NumberMm / 2;
    const auto trainU = [&](double x) { return middleU + x / s; };
    const auto height = [&](double y) { return middleY - y / s; };
    const auto near = [&](cv::Point2d side) { return std::abs(side.x) <= FarAlongSide * s; };
    const auto pixelCentre = [](int x, int y) { return cv::Point2d(x + 0.5, y + 0.5); };

    // The number's paint on a flat canvas about it; a side without a number keeps its
    // place, unpainted, for the crop to go round.
    const int pad = static_cast<int>(0.3 * h) + 4;
    TFlatCanvas number;
    number.Origin = cv::Point2d(std::floor(-train.InkWidth / 2) - pad, std::floor(-h / 2) - pad);
    number.Cover = cv::Mat(static_cast<int>(h) + 2 * pad + 1, static_cast<int>(std::ceil(train.InkWidth)) + 2 * pad + 1,
                           CV_32FC1, cv::Scalar(0));
    std::vector<std::vector<cv::Point2f>> digitInk;
    DrawNumber(faces.Face(scene.Font), train.LaidOut, train.NumberStyle, scene.Stencil, scene.Split,
               -(train.InkLeft + train.InkWidth / 2) - number.Origin.x, h / 2 - number.Origin.y, number.Cover, digitInk);
    if (scene.Number.empty())
        number.Cover.setTo(0);
    std::vector<std::vector<cv::Point2f>> photoInk(digitInk.size());
    cv::Rect ink;  // of all the letters
    for (std::size_t d = 0; d < digitInk.size(); ++d) {
        for (const cv::Point2f& point : digitInk[d]) {
            cv::Point2d seen;
            if (view.Sees(number.Origin + cv::Point2d(point), seen))
                photoInk[d].emplace_back(static_cast<float>(seen.x), static_cast<float>(seen.y));
        }
        if (!photoInk[d].empty())
            ink = ink.empty() ? PixelBox(photoInk[d]) : ink | PixelBox(photoInk[d]);
    }

    // The picture: the crop around the number's ink, or the whole photo; drawn with
    // the pixels round it that the defocus takes in (OpenCV's Gaussian of an 8-bit
    // picture reaches three sigmas), so that a crop is the whole photo's part.
    cv::Rect crop = photoRect;
    if (scene.Photo.Cropped) {
        const std::array<int, 4>& m = scene.Photo.CropMargins;
        crop = cv::Rect(cv::Point(ink.x - m[0], ink.y - m[1]), cv::Point(ink.br().x + m[2], ink.br().y + m[3])) & photoRect;
        if (ink.empty() || crop.empty())
            throw TSceneError("the photo does not show the number it is cropped to");
    }
    const int reach = static_cast<int>(std::ceil(3 * scene.Camera.Defocus)) + 1;
    const cv::Rect region = cv::Rect(crop.x - reach, crop.y - reach, crop.width + 2 * reach, crop.height + 2 * reach) &
                            photoRect;

    // How much of the side the drawn pixels see, near enough to draw the train.
    TExtent seenExtent;
    for (int y = region.y; y < region.br().y; ++y)
        for (int x = region.x; x < region.br().x; ++x) {
            const TPhotoView::TLook look = view.Look(pixelCentre(x, y));
            if (look.OnSide && near(look.Side))
                seenExtent.Add(look.Side);
        }
    const std::pair<int, int> places =
        seenExtent.Empty() ? PlacesAlong(faces, train, middleU, middleU)
                           : PlacesAlong(faces, train, trainU(seenExtent.X0), trainU(seenExtent.X1));

    // The markings' paint on a flat canvas over what is seen of the side's height.
    TFlatCanvas markings;
    const double top = std::max(seenExtent.Y0, (middleY - HighestMarking) * s);
    const double bottom = std::min(seenExtent.Y1, (middleY - LowestMarking) * s);
    if (!seenExtent.Empty() && bottom > top) {
        double step = 1;  // flat pixels a canvas pixel takes
        const auto lattice = [&](double at) { return std::floor(at / step) * step; };
        const auto columns = [&] { return (lattice(seenExtent.X1) - lattice(seenExtent.X0)) / step + 3; };
        const auto rows = [&] { return (lattice(bottom) - lattice(top)) / step + 3; };
        while (columns() * rows() > MarkingCanvasPixels || columns() > LargestCanvasSide || rows() > LargestCanvasSide)
            step *= 2;
        markings.Zoom = 1 / step;
        markings.Origin = cv::Point2d(lattice(seenExtent.X0) - step, lattice(top) - step);
        markings.Cover = cv::Mat(static_cast<int>(rows()), static_cast<int>(columns()), CV_32FC1, cv::Scalar(0));
        const double scale = s * markings.Zoom;
        const double viewU = trainU(markings.Origin.x);
        const double railRow = markings.Zoom * (s * middleY - markings.Origin.y);
        for (int place = places.first; place <= places.second; ++place)
            DrawMarkings(faces, place == 0 ? train.Markings : train.NeighbourMarkings[place], scale,
                         viewU - TrainBody(faces, train, place).Start, railRow, markings.Cover);
    }

    // The paint carried into the photo.
    cv::Mat numberSources(region.size(), CV_32FC2, cv::Scalar(Nowhere, Nowhere));
    cv::Mat markingSources = numberSources.clone();
    for (int y = 0; y < region.height; ++y)
        for (int x = 0; x < region.width; ++x) {
            const TPhotoView::TLook look = view.Look(pixelCentre(region.x + x, region.y + y));
            if (!look.OnSide || !near(look.Side))
                continue;
            numberSources.at<cv::Vec2f>(y, x) = number.Source(look.Side);
            markingSources.at<cv::Vec2f>(y, x) = markings.Source(look.Side);
        }
    const cv::Mat numberCover = Carried(number, numberSources);
    const cv::Mat markingCover = Carried(markings, markingSources);

    // Each pixel: the train where its ray meets it, else what lies past it.
    const std::vector<const TWagonBody*> wagons = TrainBodies(faces, train, places);
    const TLight light(train, 0);
    const TColour numberPaint = ToColour(scene.NumberPaint), markingPaint = ToColour(scene.MarkingPaint);
    cv::Mat image(region.size(), scene.Colour ? CV_8UC3 : CV_8UC1);
    for (int y = 0; y < region.height; ++y) {
        std::uint8_t* out = image.ptr<std::uint8_t>(y);
        for (int x = 0; x < region.width; ++x) {
            const int photoX = region.x + x, photoY = region.y + y;
            const TPhotoView::TLook look = view.Look(pixelCentre(photoX, photoY));
            const double above = look.OnSide ? height(look.Side.y) : look.Up ? 1e9 : -1e9;
            TColour pixel;
            bool onTrain = false;
            if (look.OnSide && near(look.Side)) {
                const double u = trainU(look.Side.x);
                const TColumn column = ColumnAt(wagons, u);
                TSurface surface;
                onTrain = column.Body != nullptr ? ShadeWagon(*column.Body, column.U, above, surface)
                                                 : ShadeCouplers(column, u, above, surface);
                if (onTrain)
                    pixel = Paint(surface, column, u, above, numberCover.at<std::uint8_t>(y, x) / 255.0f,
                                  markingCover.at<std::uint8_t>(y, x) / 255.0f, numberPaint, markingPaint) *
                            light.OnTrain(photoX, photoY);
            }
            if (!onTrain)
                pixel = BackgroundAt(train.Background, Folded(look.Plain.x, scene.Size.Width),
                                     Folded(look.Plain.y, scene.Size.Height), above, s) *
                        light.At(photoX, photoY);
            StorePixel(out, x, scene.Colour, pixel);
        }
    }
    Develop(image, scene, 0);

    TSceneFrame result;
    result.Image = image(crop - region.tl()).clone();
    if (!scene.Stamp.empty())
        BurnStamp(result.Image, crop, scene.Size, faces, scene.Stamp, TRandom::Derive(scene.Detail, 3000));
    for (std::vector<cv::Point2f>& ink : photoInk)
        for (cv::Point2f& point : ink)
            point -= cv::Point2f(static_cast<float>(crop.x), static_cast<float>(crop.y));
    result.Truth = MakeTruth(0, HasWagonNumber(scene) ? photoInk : std::vector<std::vector<cv::Point2f>>(), crop, light);
    return result;
}
