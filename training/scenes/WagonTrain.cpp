/*
 * Lays out a train in millimetres from one scene seed. LayOutTrain measures the number's ink in
 * pixels, converts it to millimetres and fits it on the wagon at place 0, whose left end is at u =
 * 0. TrainBody then adds neighbours on demand, each placed against the wagon next nearer to place
 * 0, and keeps them in the train's map. PlacesAlong finds which places a stretch of track needs,
 * TrainBodies turns them into a row of pointers, and ColumnAt looks up a single u in that row.
 */
#include "WagonTrain.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "SceneRandom.h"
#include "engine/WagonNumber.h"

// The order of the draws from `random` is part of the result: one added or removed changes every
// later value drawn from it. The body, markings and background use streams derived with 1, 2 and
// 3, so the number of draws they make does not disturb this one.
std::unique_ptr<TTrain> LayOutTrain(TSceneFaces& faces, const TWagonScene& scene)
{
    auto train = std::make_unique<TTrain>();
    train->Scene = scene;
    train->LaidOut = scene.Number.empty() ? std::string(WagonNumberDigits, '0') : scene.Number;
    TRandom random(scene.Detail);
    train->NumberMm = random.Uniform(150, 200);
    // Digits 34 pixels high that stand for 170 mm give 0.2 pixels per mm.
    train->Scale = scene.DigitHeight / train->NumberMm;
    const double s = train->Scale;

    // The number's stencil: the face condensed a little more or less, its digits spaced
    // out, no wider than NumberWidthPerHeight digit heights in all (and the gap of a
    // split number).
    TTextStyle& style = train->NumberStyle;
    style.Font = scene.Font;
    style.CapHeight = scene.DigitHeight;
    TDigitFace& face = faces.Face(scene.Font);
    face.SetDigitHeight(style.CapHeight);
    const double advance = face.Advance('0');
    const double h = scene.DigitHeight;
    // The condensed advance is at most 0.78 digit heights, and the tracking below brings the pitch
    // to at most 0.9. Eight digits thus take at most 7.2 heights, within NumberWidthPerHeight.
    style.Condense = std::min(SceneFonts()[scene.Font].Condense * random.Uniform(0.9, 1.08), 0.78 * h / advance);
    style.Slant = random.Uniform(-0.02, 0.02);
    style.Tracking = std::min(random.Uniform(0.03, 0.3) * h, 0.9 * h - advance * style.Condense);
    double gapLeft = 0, gapRight = 0;  // pixels from the pen's start where a split number's gap begins and ends
    {
        // Only the ink points are wanted, so the drawing goes to a one-pixel image that is thrown
        // away. With the pen at 0, the points are offsets from the pen's start.
        cv::Mat scratch(1, 1, CV_32FC1, cv::Scalar(0));
        std::vector<std::vector<cv::Point2f>> ink;
        DrawNumber(face, train->LaidOut, style, scene.Stencil, scene.Split, 0, 0, scratch, ink);
        // The left and right edges of the ink of digits first..last.
        const auto span = [&](std::size_t first, std::size_t last) {
            float left = 1e9f, right = -1e9f;
            for (std::size_t digit = first; digit <= last; ++digit)
                for (const cv::Point2f& point : ink[digit]) {
                    left = std::min(left, point.x - 0.5f);
                    right = std::max(right, point.x + 0.5f);
                }
            return std::make_pair(left, right);
        };
        const auto [left, right] = span(0, ink.size() - 1);
        train->InkLeft = left;
        train->InkWidth = right - left;
        // The gap lies between the fourth and fifth digits, so `ink` must hold at least five
        // entries, even for a number that is not split.
        gapLeft = span(3, 3).second;
        gapRight = span(4, 4).first;
    }

    // The number's wagon, and where on it the number is.
    TRandom bodyRandom(TRandom::Derive(scene.Detail, 1));
    TWagonBody body = MakeBody(bodyRandom, scene.Kind, ToColour(scene.BodyColour), scene.Weathering);
    const double widthMm = train->InkWidth / s;
    const double Hn = train->NumberMm;
    double inkU = random.Uniform(500, 3200);
    switch (scene.Kind) {
    case TWagonKind::Gondola: {
        // In a panel between posts wide enough, if there is one near the left end.
        for (std::size_t p = 0; p + 1 < body.Posts.size(); ++p) {
            // The ink keeps 2.2 half widths from each post's middle. Posts at 1000 and 3000 with
            // half width 80 leave 1176 to 2824 free; ink 1200 mm wide then starts between about
            // 1221 and 1579. If no panel fits, the inkU drawn above stands.
            const double free0 = body.Posts[p] + body.PostHalfWidth * 2.2, free1 = body.Posts[p + 1] - body.PostHalfWidth * 2.2;
            if (free1 - free0 >= widthMm && free0 > 300) {
                inkU = free0 + (free1 - free0 - widthMm) * random.Uniform(0.1, 0.9);
                break;
            }
        }
        train->NumberY = body.Top - 175 - random.Uniform(120, 420) - Hn;
        break;
    }
    case TWagonKind::Boxcar:
        inkU = std::min(inkU, body.DoorLeft - widthMm - 300);
        train->NumberY = body.Bottom + (body.Top - body.Bottom) * random.Uniform(0.42, 0.68) - Hn / 2;
        break;
    case TWagonKind::TankCar:
        inkU = body.BarrelInset + body.CapDepth + random.Uniform(150, 1800);
        train->NumberY = body.BarrelCentre + body.BarrelRadius * random.Uniform(-0.12, 0.4) - Hn / 2;
        // A number whose middle is too near the stripe's is lifted above it. With Hn 170 and
        // StripeHalf 100, a distance under 270 mm puts the baseline 51 mm over the stripe's upper
        // edge.
        if (body.Stripe && std::abs(train->NumberY + Hn / 2 - body.StripeY) < Hn + body.StripeHalf)
            train->NumberY = body.StripeY + body.StripeHalf + 0.3 * Hn;
        break;
    }
    // inkU is where the ink begins, not the pen, so the blank before the first digit is taken off.
    train->NumberU = inkU - train->InkLeft / s;
    const TNumberSplit& split = scene.Split;
    if (split.Gap > 0 && split.Mark != TGapMark::None) {
        const double gapFrom = train->NumberU + gapLeft / s, gapTo = train->NumberU + gapRight / s;
        body.GapMark.Kind = split.Mark;
        body.GapMark.U = gapFrom + (gapTo - gapFrom) * split.MarkAt;
        body.GapMark.HalfWidth = (gapTo - gapFrom) * split.MarkWidth / 2;
        body.GapMark.Shade = static_cast<float>(split.MarkShade);
        body.GapMark.ShadeRight = split.ShadeRight;
    }
    if (Chance(random, 0.35)) {
        body.Renewed = true;
        const double margin = random.Uniform(0.2, 0.5) * Hn;
        // Y points up, so the rectangle's y is its lower edge: the paint reaches 1.4 margins below
        // the baseline and 1.2 above the digits.
        body.RenewedArea = cv::Rect2d(inkU - margin, train->NumberY - margin * 1.4, widthMm + 2 * margin, Hn + margin * 2.6);
        body.RenewedColour = body.Colour * static_cast<float>(random.Uniform(0.88, 1.15));
    }
    TRandom markingRandom(TRandom::Derive(scene.Detail, 2));
    // `body` is moved from here, so its gap mark and renewed paint must be set before this, and
    // later code reads the wagon from the map.
    train->Bodies.emplace(0, std::move(body));
    LayOutMarkings(faces, *train, markingRandom, train->Bodies.at(0), true, train->Markings);

    // The path: the number crosses the frame, entering on one side and leaving on the other.
    const double W = scene.Size.Width;
    // A negative lead means that up to a quarter of the number is already inside the frame.
    train->LeadIn = random.Uniform(-0.25 * train->InkWidth, 0.25 * (W + train->InkWidth));
    train->LeadOut = random.Uniform(-0.25 * train->InkWidth, 0.25 * (W + train->InkWidth));
    // The camera is aimed at the side, somewhere between its middle and the number, which
    // stays well inside the frame's height.
    const double H = scene.Size.Height;
    const TWagonBody& numbered = train->Bodies.at(0);
    const double numberMiddle = train->NumberY + Hn / 2;
    const double aim = numberMiddle + random.Uniform(0, 1) * ((numbered.Bottom + numbered.Top) / 2 - numberMiddle) +
                       random.Uniform(-0.3, 0.3) * Hn;
    // Rows grow downwards while Y grows up: a number 300 mm below the aim at 0.2 pixels per mm
    // sits 60 rows under the frame's middle. std::clamp needs its bounds in order, so the frame
    // must be at least three digit heights tall.
    train->NumberRow = std::clamp(H / 2 - (numberMiddle - aim) * s, std::max(1.5 * h, 0.15 * H), std::min(H - 1.5 * h, 0.85 * H));
    train->SwayAmplitude = random.Uniform(0, 1.5);
    train->SwayPhase = random.Uniform(0, 2 * M_PI);
    train->Exposure = random.Uniform(0.88, 1.12);
    train->ExposureSwing = random.Uniform(0, 0.05);
    train->Vignette = random.Uniform(0, 0.3);
    train->LightAngle = random.Uniform(-0.4, 0.4);
    train->ShadowBand = Chance(random, 0.4);
    train->ShadowPoint = cv::Point2d(random.Uniform(0.15, 0.85) * W, random.Uniform(0.2, 0.8) * H);
    train->ShadowAngle = random.Uniform(-0.5, 0.5) + (Chance(random, 0.5) ? M_PI : 0);
    train->ShadowWidth = random.Uniform(0.04, 0.25) * W;
    train->ShadowSoftness = random.Uniform(0.005, 0.05) * W + 1;
    train->Neighbours = random.Next();
    TRandom backgroundRandom(TRandom::Derive(scene.Detail, 3));
    train->Background = MakeBackground(backgroundRandom, scene.Size, s);
    return train;
}

// A std::map does not move its elements when it grows, so the returned reference stays good while
// further wagons are built.
const TWagonBody& TrainBody(TSceneFaces& faces, TTrain& train, int place)
{
    const auto found = train.Bodies.find(place);
    if (found != train.Bodies.end())
        return found->second;
    // Built outward from the number's wagon, each next to the one before.
    const int towards = place > 0 ? place - 1 : place + 1;
    // This recursion ends at place 0, which LayOutTrain must have stored; asking first for place 3
    // builds 1 and 2 on the way.
    const TWagonBody& inner = TrainBody(faces, train, towards);
    // The seed depends on the place, not on the order in which wagons are asked for. The 1000
    // keeps the index positive for places left of the number's wagon, -2 giving 998.
    TRandom random(TRandom::Derive(train.Neighbours, static_cast<std::uint64_t>(place + 1000)));
    const TWagonKind kind = RandomKind(random);
    const bool dark = Chance(random, 0.65);
    const TColour colour = AtLuminance(OneOf(random, dark ? DarkBodies : LightBodies),
                                       dark ? random.Uniform(25, 110) : random.Uniform(120, 220));
    const double gap = random.Uniform(900, 1500);
    TWagonBody body = MakeBody(random, kind, colour, random.Unit());
    // To the left the wagon's own length counts too: with the inner wagon at 0, a gap of 1000 and
    // a length of 14000, it starts at -15000.
    body.Start = place > 0 ? inner.End() + gap : inner.Start - gap - body.Length;
    std::vector<TMarking>& markings = train.NeighbourMarkings[place];
    LayOutMarkings(faces, train, random, body, false, markings);
    return train.Bodies.emplace(place, std::move(body)).first->second;
}

// Both searches start at place 0 and move outward, building wagons as they go, so the range
// includes place 0 even when the stretch lies wholly to one side of it.
std::pair<int, int> PlacesAlong(TSceneFaces& faces, TTrain& train, double from, double to)
{
    int first = 0, last = 0;
    while (TrainBody(faces, train, first).Start > from)
        --first;
    while (TrainBody(faces, train, last).End() < to)
        ++last;
    return {first, last};
}

// The pointers lead into train.Bodies and must not outlive the train.
std::vector<const TWagonBody*> TrainBodies(TSceneFaces& faces, TTrain& train, std::pair<int, int> places)
{
    std::vector<const TWagonBody*> bodies;
    for (int place = places.first; place <= places.second; ++place)
        bodies.push_back(&TrainBody(faces, train, place));
    return bodies;
}

// Needs at least one wagon, sorted by Start. If one ends at 14000 and the next starts at 15000, u
// = 14500 is in the gap, while 14000 and 15000 are on the wagons.
TColumn ColumnAt(const std::vector<const TWagonBody*>& wagons, double u)
{
    std::size_t place = 0;
    while (place + 1 < wagons.size() && u >= wagons[place + 1]->Start)
        ++place;
    const TWagonBody& body = *wagons[place];
    TColumn column;
    // Outside the row, U is negative before the first wagon or greater than Length past the last.
    if (u <= body.End() || place + 1 == wagons.size()) {
        column.Body = &body;
        column.U = u - body.Start;
    } else {
        column.Next = wagons[place + 1];
        column.GapFrom = body.End();
        column.GapTo = column.Next->Start;
    }
    return column;
}
