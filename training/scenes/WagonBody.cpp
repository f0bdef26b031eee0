/*
 * Draws wagon bodies at random and works out how a point of one looks. MakeBody fills a TWagonBody
 * once; ShadeWagon then takes a point, u along the wagon and y upwards in millimetres, to the
 * shading of its kind and, where that finds nothing, to the running gear. The answer is a
 * TSurface: base paint, Relief as a factor of light, amounts of rust and grime. Paint turns it
 * into a colour, with markings and number under the rust and grime. Side marks the sheet that
 * takes lettering, repairs and dents.
 */
#include "WagonBody.h"

#include <algorithm>
#include <cmath>

#include "SceneRandom.h"

const std::vector<TColour> DarkBodies{
    {34, 38, 102}, {36, 44, 96}, {70, 72, 74}, {32, 31, 30}, {50, 72, 42}, {88, 56, 36}, {40, 60, 92}, {60, 58, 56}};
const std::vector<TColour> LightBodies{
    {180, 182, 180}, {198, 195, 190}, {160, 195, 210}, {110, 200, 215}, {195, 180, 160}, {160, 190, 170}, {150, 160, 170}};

namespace {

const TColour RustDark{38, 58, 100};
const TColour RustBright{50, 100, 170};
const TColour Dirt{62, 74, 88};

double RandomLength(TRandom& random, TWagonKind kind)
{
    switch (kind) {
    case TWagonKind::Gondola:
        return random.Uniform(12100, 13000);
    case TWagonKind::Boxcar:
        return random.Uniform(13800, 16500);
    case TWagonKind::TankCar:
        break;
    }
    return random.Uniform(10500, 12500);
}

} // namespace

// Half the draws give a gondola, a quarter a boxcar and a quarter a tank car: 0.6 is a boxcar,
// 0.75 already a tank car.
TWagonKind RandomKind(TRandom& random)
{
    const double p = random.Unit();
    return p < 0.5 ? TWagonKind::Gondola : p < 0.75 ? TWagonKind::Boxcar : TWagonKind::TankCar;
}

namespace {

// Rust streaks running down from where water gathers: under the top chord, from rivets,
// beside posts.
void AddStreaks(TRandom& random, TWagonBody& body, int count)
{
    for (int n = 0; n < count; ++n) {
        double u = random.Uniform(150, body.Length - 150);
        // Where there are posts, about half the streaks move to one of them, at most 1.6
        // half-widths from its middle, so they run down its face or just beside it.
        if (!body.Posts.empty() && Chance(random, 0.5))
            u = OneOf(random, body.Posts) + body.LightSide * random.Uniform(-1, 1) * body.PostHalfWidth * 1.6;
        const double top = body.Kind == TWagonKind::TankCar
                               ? body.BarrelCentre + random.Uniform(-0.2, 0.9) * body.BarrelRadius
                               : body.Top - random.Uniform(130, 0.6 * (body.Top - body.Bottom));
        const double length = random.Uniform(150, 1200);
        const double width = random.Uniform(8, 40);
        // Even an unweathered body keeps 0.4 of the drawn strength; the number of streaks, which
        // the caller scales by weathering, is what falls to none.
        const double strength = random.Uniform(0.25, 0.8) * (0.4 + 0.6 * body.Weathering);
        const double wiggle = random.Uniform(0, 1) * width;
        for (int row = 0; row < body.Rust.Rows(); ++row) {
            const double y = body.Rust.Y(row);
            if (y > top || y < top - length)
                continue;
            // Runs from 0 at the streak's top to 1 at its lower end. The test above keeps it in
            // that range, which the square root below relies on.
            const double along = (top - y) / length;
            const double centre = u + wiggle * Sine(y / 170.0);
            const double spread = width * (1 + along);
            for (int column = 0; column < body.Rust.Columns(); ++column) {
                // The streak is twice as wide at its end as at its top. Beyond three spreads the
                // bell curve is down to about 0.0001, so those cells are passed over.
                const double du = (body.Rust.U(column) - centre) / spread;
                if (std::abs(du) > 3)
                    continue;
                float& cell = body.Rust.Cell(column, row);
                // Streaks add to the rust already there, up to 1. The last two factors make a
                // power of 1.5 that fades the streak downwards: three quarters of the way down,
                // 0.25 * 0.5 leaves an eighth.
                cell = std::min(1.0f, cell + static_cast<float>(strength * ExpNegative(-du * du) * (1 - along) *
                                                                std::sqrt(1 - along)));
            }
        }
    }
}

} // namespace

// Everything random comes from the one generator, in this order, so a draw added, removed or moved
// changes what is drawn after it. The geometry of the kind comes first, because the noise, rust
// and patches below are fitted to Length, Bottom and Top.
TWagonBody MakeBody(TRandom& random, TWagonKind kind, const TColour& colour, double weathering)
{
    TWagonBody body;
    body.Kind = kind;
    body.Length = RandomLength(random, kind);
    body.Colour = colour;
    body.Weathering = weathering;
    body.LightSide = Chance(random, 0.5) ? -1 : 1;
    body.Relief = random.Uniform(0.12, 0.45);
    body.UnderColour = AtLuminance(TColour(52, 56, 62), random.Uniform(28, 60));
    body.RoofColour = Chance(random, 0.5) ? colour * random.Uniform(0.8, 1.05)
                                          : AtLuminance(TColour(150, 150, 145), random.Uniform(70, 160));
    const double L = body.Length;
    switch (kind) {
    case TWagonKind::Gondola: {
        body.Bottom = random.Uniform(1050, 1250);
        body.Top = body.Bottom + random.Uniform(1900, 2200);
        const double pitch = random.Uniform(1250, 1650);
        body.PostHalfWidth = random.Uniform(65, 95);
        // Phase 0 puts a post at the wagon's middle, 0.5 puts the middle between two posts. With L
        // 12600, pitch 1400 and phase 0 the posts kept run from 700 to 11900, nine of them; the
        // two end posts are added apart.
        const double phase = Chance(random, 0.5) ? 0 : 0.5;
        for (int k = -12; k <= 12; ++k) {
            const double u = L / 2 + (k + phase) * pitch;
            if (u > 450 && u < L - 450)
                body.Posts.push_back(u);
        }
        body.Posts.push_back(110);
        body.Posts.push_back(L - 110);
        // ShadeGondola finds the posts either side of a point by binary search, so the end posts,
        // pushed last, must be sorted in.
        std::sort(body.Posts.begin(), body.Posts.end());
        if (Chance(random, 0.4)) {
            const int bands = Between(random, 2, 3);
            const double half = random.Uniform(50, 80);
            // The bands divide the height evenly: two of them lie at one and two thirds of it.
            for (int b = 0; b < bands; ++b)
                body.Corrugations.emplace_back(body.Bottom + (body.Top - body.Bottom) * (b + 1) / (bands + 1.0), half);
        }
        if (Chance(random, 0.6)) {
            const double pitchRivets = random.Uniform(120, 220);
            // A row holds whether it is vertical, where it starts and ends along its run, its
            // position across it, the pitch and the heads' radius. These two lie on the top chord
            // and the bottom sill.
            body.Rivets.push_back({false, 60, L - 60, body.Top - 75, pitchRivets, random.Uniform(9, 14)});
            body.Rivets.push_back({false, 60, L - 60, body.Bottom + 90, pitchRivets, random.Uniform(9, 14)});
            for (double post : body.Posts)
                body.Rivets.push_back({true, body.Bottom + 200, body.Top - 160, post, random.Uniform(160, 260), 10});
        }
        body.Load = Chance(random, 0.4);
        body.LoadColour = Chance(random, 0.7) ? AtLuminance(TColour(32, 32, 34), random.Uniform(18, 40))
                                              : AtLuminance(TColour(80, 95, 110), random.Uniform(60, 110));
        // The heap's profile varies along the wagon alone; ShadeWagon reads it at y 0.
        body.LoadHeight = SmoothNoise(random, 0, 0, L, 1, 150, 4);
        break;
    }
    case TWagonKind::Boxcar: {
        body.Bottom = random.Uniform(1150, 1300);
        body.Top = body.Bottom + random.Uniform(2650, 2900);
        body.RibPitch = random.Uniform(400, 650);
        body.RibHalfWidth = random.Uniform(50, 90);
        body.RibPhase = random.Uniform(0, body.RibPitch);
        const double door = random.Uniform(3600, 4000);
        body.DoorLeft = L / 2 - door / 2 + random.Uniform(-300, 300);
        body.DoorRight = body.DoorLeft + door;
        body.DoorColour = colour * random.Uniform(0.85, 1.1);
        // Seams lie three or four rib pitches apart, so each meets the ribs at the same place in
        // their pattern. Those on the door or within 100 mm of it are left out.
        const double seam = body.RibPitch * Between(random, 3, 4);
        for (double u = seam; u < L - 100; u += seam)
            if (u < body.DoorLeft - 100 || u > body.DoorRight + 100)
                body.Seams.push_back(u);
        if (Chance(random, 0.5))
            for (double u : body.Seams)
                body.Rivets.push_back({true, body.Bottom + 120, body.Top - 120, u, random.Uniform(140, 200), 10});
        body.Rivets.push_back({false, 60, L - 60, body.Bottom + 70, random.Uniform(150, 250), random.Uniform(9, 13)});
        break;
    }
    case TWagonKind::TankCar: {
        body.BarrelRadius = random.Uniform(1350, 1550);
        // The first term is the clearance under the barrel, so Bottom comes out between 1280 and
        // 1360, just over the frame's side beam, which ends at 1250.
        body.BarrelCentre = random.Uniform(1280, 1360) + body.BarrelRadius;
        body.Bottom = body.BarrelCentre - body.BarrelRadius;
        body.Top = body.BarrelCentre + body.BarrelRadius;
        body.CapDepth = random.Uniform(420, 620);
        body.BarrelInset = random.Uniform(150, 400);
        // The first seam stands at least 1500 mm clear of the left cap, and the run stops before
        // the right cap; each spacing is drawn anew.
        for (double u = body.BarrelInset + body.CapDepth + random.Uniform(1500, 2200); u < L - body.BarrelInset - body.CapDepth;
             u += random.Uniform(1600, 2300))
            body.Seams.push_back(u);
        // The stripe's place and colour are drawn whether or not it is shown, so its presence does
        // not shift the later draws.
        body.Stripe = Chance(random, 0.35);
        body.StripeY = body.BarrelCentre - random.Uniform(0.25, 0.5) * body.BarrelRadius;
        body.StripeHalf = random.Uniform(80, 160);
        body.StripeColour = Chance(random, 0.5) ? TColour(40, 60, 200) : TColour(40, 190, 230);
        body.Ladder = Chance(random, 0.6);
        break;
    }
    }
    const bool tank = kind == TWagonKind::TankCar;
    const double bogie = tank ? random.Uniform(1500, 1900) : random.Uniform(1700, 2100);
    body.Bogies = {bogie, L - bogie};

    // The grids reach 600 mm past both ends of the wagon, and 5200 mm up, over the highest dome:
    // 1360 + 2 * 1550 + 380 = 4840.
    body.Grime = SmoothNoise(random, -600, 0, L + 1200, 5200, 40, 4);
    body.Fading = SmoothNoise(random, -600, 0, L + 1200, 5200, 80, 3);
    body.Dents = TGrid(-600, 0, L + 1200, 5200, 40);
    for (int row = 0; row < body.Dents.Rows(); ++row)
        for (int column = 0; column < body.Dents.Columns(); ++column) {
            const double u = body.Dents.U(column), y = body.Dents.Y(row);
            // A dent is the slope of the fading noise, its change over 160 mm along the wagon. It
            // is signed, so that ShadeWagon can light one side of a bulge and darken the other.
            body.Dents.Cell(column, row) = body.Fading.At(u + 80, y) - body.Fading.At(u - 80, y);
        }
    // Rust in clusters of spots: where small-scale noise, raised by a large-scale one,
    // passes a threshold that sinks with the weathering and towards the bottom, where
    // water and dirt stay.
    body.Rust = SmoothNoise(random, -600, 0, L + 1200, 5200, 12, 3);
    const TGrid clusters = SmoothNoise(random, -600, 0, L + 1200, 5200, 60, 4);
    // From 0.75 on a new body down to 0.3 at weathering 1. At weathering 0.5 it is 0.525, and the
    // bottom edge, where low is 1, takes off another 0.15 to give 0.375.
    const double threshold = 0.75 - 0.45 * weathering;
    for (int row = 0; row < body.Rust.Rows(); ++row) {
        const double y = body.Rust.Y(row);
        const double low = 1 - std::clamp((y - body.Bottom) / (body.Top - body.Bottom), 0.0, 1.0);
        const double edge = threshold - 0.15 * low;
        for (int column = 0; column < body.Rust.Columns(); ++column) {
            float& cell = body.Rust.Cell(column, row);
            // The cell still holds its small-scale noise here and is overwritten with the finished
            // rust on the next line, so it can be read just once.
            const double value = 0.55 * cell + 1.1 * clusters.At(body.Rust.U(column), y);
            // Rust sets in over a step of 0.1 above the edge. Its ceiling rises with weathering
            // from 0.255 to 0.85, which it reaches at about 0.58.
            cell = static_cast<float>(Smooth(edge, edge + 0.1, value) * 0.85 * std::min(1.0, 0.3 + weathering * 1.2));
        }
    }
    // Streaks come after the spots, since the loop above overwrites the cells they add to.
    AddStreaks(random, body, static_cast<int>(weathering * random.Uniform(10, 45)));
    const int patches = Chance(random, 0.5) ? Between(random, 1, 4) : 0;
    for (int p = 0; p < patches; ++p) {
        const double width = random.Uniform(400, 3000), height = random.Uniform(300, body.Top - body.Bottom);
        // The start is drawn from what the patch's size leaves free, so the patch stays within the
        // body. The rectangle's y is its lower edge here, as heights grow upwards.
        const cv::Rect2d area(random.Uniform(0, L - width), random.Uniform(body.Bottom, body.Top - height), width, height);
        body.Patches.emplace_back(area, colour * static_cast<float>(random.Uniform(0.8, 1.2)));
    }
    // Fixes the flecks of worn paint and the load's grain, so that a point looks the same each
    // time it is shaded.
    body.WearSeed = random.Next();
    return body;
}

namespace {

// Shading across a rib, tube or post of half-width 1 at t (-1..1): its flanks turned
// towards and away from the light.
float RibShade(double t, double lightSide, double strength)
{
    // The sine is zero at the middle and at both edges, so the shape joins the flat sheet without
    // a step. With the light on side 1 and strength 0.3, t = 0.5 gives 1.3 and t = -0.5 gives 0.7.
    return static_cast<float>(1 + strength * Sine(M_PI * t) * lightSide);
}

// Across a post or rib of half-width 1 at t: on it (|t| <= 1) the light its face and
// flanks catch; beside it, the shadow it casts away from the light; else 1.
float UprightShade(double t, double lightSide)
{
    // The flanks are the outer 0.22 of each half: 1.45 towards the light and 0.55 away from it,
    // with the face at 1.04.
    if (std::abs(t) <= 1)
        return std::abs(t) > 0.78 ? static_cast<float>(1 - 0.45 * lightSide * (t < 0 ? 1 : -1)) : 1.04f;
    // Positive on the side away from the light. The shadow starts at 0.72 beside the post and is
    // gone 0.7 half-widths further out.
    const double away = -lightSide * t;
    return away > 1 && away < 1.7 ? static_cast<float>(0.72 + 0.28 * (away - 1) / 0.7) : 1.0f;
}

// A split number's rib, or its door's edge: the joint in shadow, the panel's lip lit,
// the panel's paint of its own shade.
void ShadeGapMark(const TWagonBody& body, double u, TSurface& surface)
{
    const TGapFeature& mark = body.GapMark;
    if (mark.Kind == TGapMark::Rib) {
        const double t = (u - mark.U) / mark.HalfWidth;
        surface.Relief *= UprightShade(t, body.LightSide);
        if (std::abs(t) <= 1)
            surface.Base *= mark.Shade;
    } else if (mark.Kind == TGapMark::Edge) {
        constexpr double Joint = 8, Lip = 40, Panel = 3600;  // mm
        // The distance into the shaded panel, negative on the other side of the edge. At 5 mm
        // either way the joint halves the light; at 20 the panel's shade and the lip's 1.12 both
        // apply; at -20 nothing changes.
        const double into = mark.ShadeRight ? u - mark.U : mark.U - u;
        if (std::abs(into) < Joint)
            surface.Relief *= 0.5f;
        else if (into > 0 && into < Panel)
            surface.Base *= mark.Shade;
        if (into >= Joint && into < Lip)
            surface.Relief *= 1.12f;
    }
}

// The rivets' heads: lit on the light's side, shadowed on the other.
void ShadeRivets(const TWagonBody& body, double u, double y, TSurface& surface)
{
    for (const TRivets& row : body.Rivets) {
        const double along = row.Vertical ? y : u;
        const double across = (row.Vertical ? u : y) - row.Across;
        // Rejects points off the row before the costlier work; the radius added at the ends leaves
        // the first and last heads whole.
        if (std::abs(across) > row.Radius || along < row.From - row.Radius || along > row.To + row.Radius)
            continue;
        // The middle of the nearest rivet: with From 60 and Pitch 200, a point at 350 is 1.45
        // pitches along, which rounds to 1 and gives 260.
        const double centre = row.From + std::round((along - row.From) / row.Pitch) * row.Pitch;
        // Back from along and across to horizontal and vertical, so that the light comes from
        // above and from LightSide whichever way the row runs.
        const double du = (row.Vertical ? across : along - centre) / row.Radius;
        const double dy = (row.Vertical ? along - centre : across) / row.Radius;
        const double r2 = du * du + dy * dy;
        // Multiplies what is there, leaving the head's centre unchanged; the rim nears 1.25
        // straight towards the light's side and 0.25 straight away from it.
        if (r2 < 1)
            surface.Relief *= static_cast<float>(1 + 0.5 * (du * body.LightSide + dy * 0.8) - 0.25 * r2 * r2);
    }
}

// The bogies, wheels, sills and frame under the body; false where one sees through.
bool RunningGear(const TWagonBody& body, double u, double y, TSurface& surface)
{
    // Parts are tried from the nearest backwards: side frame, springs, wheels, then the beam or
    // sill, and the first hit returns. Base and Grime are set even where the answer is false, so
    // the surface means nothing then.
    surface.Base = body.UnderColour;
    surface.Grime = static_cast<float>(0.25 + 0.3 * body.Weathering);
    for (double centre : body.Bogies) {
        const double du = u - centre;
        const double a = std::abs(du);
        // The outermost part is a wheel's rim, 925 + 475 = 1400 from the bogie's middle.
        if (a > 1400)
            continue;
        // The cast side frame: top chord, columns either side of the springs, a bottom
        // chord rising to the axle boxes.
        const bool topChord = y >= 700 && y <= 860 && a <= 1080 - (y - 700) * 0.4;
        const bool columns = a >= 290 && a <= 380 && y >= 280 && y <= 860;
        // The chord's lower edge: level at 290 as far as 300 mm out, then rising by 0.42 per mm to
        // about 555 at 930, well inside the axle box.
        const double chord = 290 + 0.42 * std::max(0.0, a - 300);
        const bool bottomChord = a <= 930 && y >= chord && y <= chord + 140;
        const bool axleBox = std::abs(a - 925) <= 175 && y >= 330 && y <= 700;
        if (topChord || columns || bottomChord || axleBox) {
            surface.Relief = axleBox ? 0.85f : topChord && y > 820 ? 1.25f : 1.0f;
            return true;
        }
        if (a < 290 && y > 420 && y < 700) {  // the spring nest: coils, lit on their upper turns
            surface.Relief = static_cast<float>(1.05 + 0.45 * Sine(y / 22.0 + (du > 0 ? 1 : 0)));
            surface.Rust = static_cast<float>(0.15 + 0.3 * body.Weathering);
            return true;
        }
        for (double side : {-925.0, 925.0}) {
            // The axle is as high as the wheel's radius, so the wheel stands on y = 0.
            const double dx = du - side, dy = y - 475;
            const double r = std::sqrt(dx * dx + dy * dy);
            if (r < 475) {  // a solid wheel: rim, dished plate, hub
                surface.Relief = r > 420 ? 1.3f : r < 140 ? 1.15f : static_cast<float>(0.7 + 0.25 * (r - 140) / 280);
                surface.Rust = static_cast<float>(0.12 + 0.25 * body.Weathering) * (r > 420 ? 0.3f : 1.0f);
                return true;
            }
        }
    }
    if (body.Kind == TWagonKind::TankCar) {
        if (u >= 0 && u <= body.Length && y >= 950 && y <= 1250) {  // the frame's side beam
            surface.Relief = y > 1210 ? 1.25f : y < 990 ? 0.7f : 1.0f;
            return true;
        }
    } else if (u >= 0 && u <= body.Length && y >= body.Bottom - 240 && y < body.Bottom) {  // the side sill
        surface.Relief = y > body.Bottom - 40 ? 0.6f : 0.95f;
        return true;
    }
    return false;
}

// The side sheet and what shapes it, for each kind of wagon.
void ShadeGondola(const TWagonBody& body, double u, double y, TSurface& surface)
{
    // The bands at the top and bottom return before Side is set, so chord and sill take no
    // lettering, repairs or dents.
    const double chord = body.Top - 150;
    if (y >= chord) {  // the top chord, its upper face catching the light
        surface.Relief = y > body.Top - 30 ? 1.25f : 1.08f;
        return;
    }
    if (y >= chord - 25) {
        surface.Relief = 0.55f;
        return;
    }
    if (y < body.Bottom + 170) {  // the bottom sill
        surface.Relief = y > body.Bottom + 150 ? 1.2f : 0.88f;
        return;
    }
    for (double post : body.Posts) {
        const double t = (u - post) / body.PostHalfWidth;
        if (std::abs(t) <= 1) {  // a post; the number is painted over it where it must cross one
            surface.Relief = UprightShade(t, body.LightSide);
            surface.Side = true;
            return;
        }
        surface.Relief *= UprightShade(t, body.LightSide);  // the post's shadow on the sheet
    }
    // The sheets bulge out between the posts.
    const auto right = std::upper_bound(body.Posts.begin(), body.Posts.end(), u);
    // Between two posts the position is mapped to -1..1: with posts at 1000 and 2400, u = 1350
    // gives -0.5. Beyond the first or last post there is no pair to bulge between.
    if (right != body.Posts.begin() && right != body.Posts.end())
        surface.Relief *= RibShade(2 * (u - right[-1]) / (right[0] - right[-1]) - 1, body.LightSide, 0.06);
    for (const auto& [centre, half] : body.Corrugations) {
        const double t = (y - centre) / half;
        // The light side is passed as 1 whatever the body's own, as these run lengthwise and are
        // lit from above.
        if (std::abs(t) < 1)
            surface.Relief *= RibShade(t, 1, body.Relief);
    }
    surface.Side = true;
}

// Tests the roof, the eave, the bottom sill and the door in turn, each returning with Side unset;
// what is left is the ribbed sheet, which sets it. The caller has already limited the point to 450
// mm above Top.
void ShadeBoxcar(const TWagonBody& body, double u, double y, TSurface& surface)
{
    if (y >= body.Top) {  // the roof, dark under the eave and lighter as it curves up
        surface.Base = body.RoofColour;
        surface.Relief = y < body.Top + 60 ? 0.55f : static_cast<float>(0.8 + 0.5 * (y - body.Top) / 450);
        return;
    }
    if (y > body.Top - 110) {
        surface.Relief = y > body.Top - 30 ? 1.2f : 0.95f;
        return;
    }
    if (y < body.Bottom + 140) {
        surface.Relief = y > body.Bottom + 120 ? 1.2f : 0.9f;
        return;
    }
    if (u >= body.DoorLeft && u <= body.DoorRight) {  // the sliding door: framed, with horizontal ribs
        surface.Base = body.DoorColour;
        // The distance to the nearest border of the door: within 18 mm the gap is dark, from there
        // to 70 the frame is lit.
        const double edge = std::min({u - body.DoorLeft, body.DoorRight - u, y - body.Bottom - 140, body.Top - 110 - y});
        if (edge < 70) {
            surface.Relief = edge < 18 ? 0.5f : 1.12f;
            return;
        }
        const double height = body.Top - body.Bottom - 250;
        // Five equal panels, each run through from -1 to 1 with a rib in its middle 0.35. With Top
        // - Bottom at 2650 a panel is 480 mm high and its rib 168.
        const double t = std::fmod((y - body.Bottom - 140) / (height / 5), 1.0) * 2 - 1;
        if (std::abs(t) < 0.35)
            surface.Relief = RibShade(t / 0.35, 1, body.Relief);
        if (std::abs(u - (body.DoorLeft + 180)) < 25 && std::abs(y - (body.Bottom + height * 0.45)) < 300)
            surface.Relief = 0.6f;  // the handle
        return;
    }
    // The distance from the nearest rib's middle. fmod keeps the sign of its operand, so 100
    // pitches are added to hold it positive where u is less than RibPhase: pitch 500, phase 300, u
    // 100 gives 300 - 250 = 50.
    const double rib = std::fmod(u - body.RibPhase + 100 * body.RibPitch, body.RibPitch) - body.RibPitch / 2;
    if (std::abs(rib) < body.RibHalfWidth)
        surface.Relief = RibShade(rib / body.RibHalfWidth, body.LightSide, body.Relief);
    for (double seam : body.Seams)
        if (std::abs(u - seam) < 9)
            surface.Relief *= u < seam ? 0.6f : 1.15f;
    surface.Side = true;
}

// False above and beyond the barrel.
bool ShadeTank(const TWagonBody& body, double u, double y, TSurface& surface)
{
    const double R = body.BarrelRadius;
    const double left = body.BarrelInset, right = body.Length - body.BarrelInset;
    // Two rails 30 mm wide and a rung every 300 mm; a point between them goes on to the dome or
    // barrel behind.
    if (body.Ladder && std::abs(u - body.Length / 2 - 900) < 220 && y > 1250 && y < body.Top + 200) {
        const double a = std::abs(u - body.Length / 2 - 900);
        if (a > 190 || std::fmod(y, 300) < 30) {
            surface.Base = body.UnderColour;
            surface.Relief = 1.2f;
            return true;
        }
    }
    if (std::abs(u - body.Length / 2) < 420 && y > body.Top - 60 && y < body.Top + 380) {  // the dome
        surface.Relief = static_cast<float>(0.6 + 0.5 * Cosine((u - body.Length / 2) / 420 * M_PI / 2));
        return true;
    }
    if (u < left || u > right)
        return false;
    // The domed ends narrow the barrel towards the end of the tank.
    const double intoCap = std::max(left + body.CapDepth - u, u - (right - body.CapDepth));
    double half = R, endShade = 1;
    // Negative on the straight part of the barrel. In a cap the outline is an ellipse: 0.8 of the
    // way in, the half-height is 0.6 of the radius and the light 0.82.
    if (intoCap > 0) {
        const double c = intoCap / body.CapDepth;
        half = R * std::sqrt(std::max(0.0, 1 - c * c));
        endShade = 0.55 + 0.45 * std::sqrt(std::max(0.0, 1 - c * c));
    }
    const double ny = (y - body.BarrelCentre) / R;
    if (std::abs(y - body.BarrelCentre) > half)
        return false;
    // A cylinder lit from above and the side, with a soft highlight where the sky is
    // mirrored.
    const double nz = std::sqrt(std::max(0.0, 1 - ny * ny));
    const double glint = (ny - 0.5) / 0.12;
    // Brightest around the glint at half the radius above the centre, where Relief sets its
    // strength. The middle gets 0.75, and the underside falls to 0, which the clamp below lifts to
    // 0.12.
    double shade = 0.3 + 0.75 * (0.6 * nz + 0.4 * ny) + 0.4 * ExpNegative(-glint * glint) * body.Relief;
    shade *= endShade;
    surface.Relief = static_cast<float>(std::clamp(shade, 0.12, 1.35));
    // The stripe takes the body's luminance, held to 90..200, so a dark body at 60 still gets a
    // stripe at 90.
    if (body.Stripe && std::abs(y - body.StripeY) < body.StripeHalf && intoCap <= 0)
        surface.Base = AtLuminance(body.StripeColour, std::min(200.0, std::max(90.0, Luminance(body.Colour))));
    for (double seam : body.Seams)
        if (std::abs(u - seam) < 8)
            surface.Relief *= 0.75f;
    // The caps are left out, so lettering stays on the straight barrel.
    surface.Side = intoCap <= 0;
    return true;
}

} // namespace

// Fills the surface afresh, and returns false where the view passes the wagon by. Paint effects
// follow in a fixed order: repairs, dents, renewed paint, the gap's mark, rivets, then fading,
// grime and rust, each working on what the ones before left.
bool ShadeWagon(const TWagonBody& body, double u, double y, TSurface& surface)
{
    surface = TSurface{};
    surface.Base = body.Colour;
    bool hit = false;
    if (body.Kind == TWagonKind::TankCar) {
        hit = ShadeTank(body, u, y, surface);
    } else if (u >= 0 && u <= body.Length && y >= body.Bottom) {
        if (body.Kind == TWagonKind::Gondola) {
            if (y <= body.Top) {
                ShadeGondola(body, u, y, surface);
                hit = true;
            } else if (body.Load && u > 150 && u < body.Length - 150 &&
                       y < body.Top + 600 * (0.5 + body.LoadHeight.At(u, 0.0)) * Smooth(150, 900, std::min(u, body.Length - u))) {
                // The load returns here, without the rust, grime and fading of the body's paint.
                surface.Base = body.LoadColour;
                surface.Relief = static_cast<float>(0.75 + 0.5 * (0.5 + 0.5 * HashNoise(body.WearSeed, u / 25, y / 25)));
                return true;
            }
        } else if (y <= body.Top + 450) {
            ShadeBoxcar(body, u, y, surface);
            hit = true;
        }
    }
    // Running gear has set its own rust and grime, so it skips the body's weathering below.
    if (!hit)
        return RunningGear(body, u, y, surface);

    if (surface.Side) {
        // Later patches cover earlier ones where they overlap.
        if (surface.Base == body.Colour)  // repairs repaint the body, not a tank's stripe
            for (const auto& [area, colour] : body.Patches)
                if (area.contains(cv::Point2d(u, y)))
                    surface.Base = colour;
        // Dents: the sheet's slope turned towards or away from the light.
        surface.Relief *= static_cast<float>(1 + 0.8 * body.Relief * body.LightSide * body.Dents.At(u, y));
    }
    // Comes after the repairs to cover them, and before the gap's mark, whose shade multiplies the
    // renewed colour too. Weathering there counts a quarter, and rust a fifth.
    const bool renewed = body.Renewed && surface.Side && body.RenewedArea.contains(cv::Point2d(u, y));
    if (renewed)
        surface.Base = body.RenewedColour;
    if (surface.Side)
        ShadeGapMark(body, u, surface);
    const double weathering = renewed ? body.Weathering * 0.25 : body.Weathering;
    ShadeRivets(body, u, y, surface);
    const double low = 1 - std::clamp((y - body.Bottom) / (body.Top - body.Bottom), 0.0, 1.0);
    const double fade = 0.5 + 0.5 * body.Fading.At(u, y);
    // Sun-faded paint: lighter and greyer.
    const float grey = static_cast<float>(Luminance(surface.Base) * 1.3 + 15);
    surface.Base = Mix(surface.Base, TColour(grey, grey, grey), static_cast<float>(0.35 * weathering * fade));
    const float dirt = body.Grime.At(u, y);
    // Grime gathers low down: the factor is 0.08 at the top, 0.205 halfway and 0.58 at the bottom.
    // The cap of 0.85 keeps some paint visible.
    surface.Grime = static_cast<float>(std::clamp(weathering * (0.08 + 0.5 * low * low) * (0.6 + 0.9 * dirt), 0.0, 0.85));
    // Opposite in sign to the dirt, so that Paint picks a darker rust where the body is dirtier.
    surface.Tone = std::clamp(-2 * dirt, -1.0f, 1.0f);
    surface.Rust = static_cast<float>(renewed ? 0.2 * body.Rust.At(u, y) : body.Rust.At(u, y));
    return true;
}

// Draws the couplers between two wagons, in the coordinates of GapFrom and GapTo. A hit reads
// column.Next, which must not be null then. It sets Base, Relief and Rust and leaves the rest of
// the surface as it came.
bool ShadeCouplers(const TColumn& column, double u, double y, TSurface& surface)
{
    const double knuckle = (column.GapFrom + column.GapTo) / 2;
    const bool shank = y > 985 && y < 1135;
    const bool head = std::abs(u - knuckle) < 170 && y > 910 && y < 1210;
    if (!shank && !head)
        return false;
    surface.Base = column.Next->UnderColour;
    // The light strip along the top wins over the dark slit where the two heads meet.
    surface.Relief = y > 1100 ? 1.3f : head && std::abs(u - knuckle) < 12 ? 0.4f : 0.9f;
    surface.Rust = 0.3f;
    return true;
}

// Lays the coats from the sheet outwards: markings, number, rust, grime. Each is multiplied by
// Relief, so ribs, dents and shadows show through the lettering as through the bare paint.
TColour Paint(const TSurface& surface, const TColumn& column, double u, double y, float numberCover,
              float markingCover, const TColour& numberPaint, const TColour& markingPaint)
{
    TColour colour = surface.Base * surface.Relief;
    if (surface.Side && (numberCover > 0 || markingCover > 0)) {
        const TWagonBody& body = *column.Body;
        // Worn paint: flecks where it has come off, more on older wagons.
        const double wear = 0.5 + 0.3 * HashNoise(body.WearSeed, column.U / 9, y / 9) +
                            0.2 * HashNoise(body.WearSeed + 1, column.U / 3, y / 3);
        // The share of paint still there, at least 0.1. A fleck with wear 0.8 keeps 0.875 on a new
        // body, but at weathering 1 it is down to 0.1.
        const float keep = static_cast<float>(1 - std::clamp((wear - 0.75 + 0.45 * body.Weathering) * 2.5, 0.0, 0.9));
        if (markingCover > 0)
            colour = Mix(colour, markingPaint * surface.Relief, markingCover * keep);
        // On a renewed body the number keeps at least 0.85 of its paint; the markings get no such
        // floor.
        if (numberCover > 0)
            colour = Mix(colour, numberPaint * surface.Relief, numberCover * (body.Renewed ? std::max(keep, 0.85f) : keep));
    }
    if (surface.Rust > 0) {
        // Rust is grainy and flakes: its shade and its cover vary from pixel to pixel. The
        // number, kept up better than the rest, rusts less.
        const float grain = surface.Tone * 0.6f + HashNoise(8, u / 7, y / 7) * 0.4f;
        const TColour rust = Mix(RustDark, RustBright, 0.5f + 0.5f * grain);
        // Full number cover leaves 0.4 of the rust. The product can pass 1 on bright grain, so it
        // is clamped before mixing.
        const float cover = surface.Rust * (0.9f + 0.6f * grain) * (1 - 0.6f * numberCover);
        colour = Mix(colour, rust * surface.Relief, std::clamp(cover, 0.0f, 1.0f));
    }
    // Grime goes on last and dulls number, markings and rust alike.
    if (surface.Grime > 0)
        colour = Mix(colour, Dirt * surface.Relief, surface.Grime);
    return colour;
}
