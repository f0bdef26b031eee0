/*
 * Paints the scenery behind a wagon, one pixel at a time. MakeBackground draws the random choices
 * for a frame once, and BackgroundAt turns them into a colour without drawing more, so pixels can
 * be computed in any order. Here x and frameY are in pixels, while y is a height above the rail
 * top in scene units, and scale converts such units to pixels. The tests run from the ballast
 * upwards and the first match wins, so nearer things must be tested before what they hide.
 */
#include "Background.h"

#include <algorithm>
#include <cmath>

#include "SceneRandom.h"
#include "WagonBody.h"

TBackground MakeBackground(TRandom& random, TFrameSize size, double scale)
{
    TBackground background;
    const double sky = random.Uniform(160, 250);
    background.Sky = AtLuminance(Chance(random, 0.5) ? TColour(205, 200, 195) : TColour(225, 205, 185), sky);
    background.SkyTop = background.Sky * static_cast<float>(random.Uniform(0.85, 1.02));
    background.Trees = AtLuminance(Chance(random, 0.6) ? TColour(60, 85, 70) : TColour(55, 95, 85), random.Uniform(30, 75));
    background.Ground = AtLuminance(TColour(95, 115, 120), random.Uniform(70, 125));
    background.Ballast = AtLuminance(TColour(120, 125, 130), random.Uniform(85, 150));
    background.Rail = TColour(150, 152, 158);
    background.Sleeper = AtLuminance(TColour(140, 140, 135), random.Uniform(90, 160));
    background.TreeLine = random.Uniform(2500, 6000);
    background.Wires = Between(random, 0, 2);
    background.WireHeight = random.Uniform(5500, 6800);
    background.WireSag = random.Uniform(0, 250);
    // Starting at -0.2 and 1.4 long, the noise reaches from -0.2 to 1.2 times the frame size, a
    // margin on both sides.
    const double width = size.Width * 1.4, height = size.Height * 1.4;
    background.TreeEdge = SmoothNoise(random, -0.2 * size.Width, 0, width, 1, std::max(1.0, 150 * scale), 4);
    background.Texture = SmoothNoise(random, -0.2 * size.Width, -0.2 * size.Height, width, height, 4, 4);
    background.GrainSeed = random.Next();
    background.Stone = std::max(1.2, random.Uniform(40, 70) * scale);
    // The mast's values are drawn even when there is no mast, so its presence does not shift the
    // draws that follow.
    background.Mast = Chance(random, 0.35);
    background.MastX = random.Uniform(0, size.Width);
    background.MastHalf = std::max(1.5, random.Uniform(120, 180) * scale);
    background.MastColour = AtLuminance(TColour(150, 152, 150), random.Uniform(100, 170));
    background.FarTrain = Chance(random, 0.3);
    background.FarBottom = random.Uniform(700, 1000);
    background.FarTop = background.FarBottom + random.Uniform(1800, 2600);
    background.FarPitch = random.Uniform(900, 1600);
    background.FarColour = AtLuminance(OneOf(random, DarkBodies), random.Uniform(30, 80));
    background.SleeperPitch = 550 * scale;
    return background;
}

TColour BackgroundAt(const TBackground& background, double x, double frameY, double y, double scale)
{
    const float texture = background.Texture.At(x, frameY);
    // Stones, leaves: a grain of the size of a stone, with every pixel a little different.
    const float speck = LatticeValue(background.GrainSeed + 1, static_cast<std::int64_t>(std::floor(x)),
                                     static_cast<std::int64_t>(std::floor(frameY)));
    const auto grain = [&](double size) {
        return 0.6f * HashNoise(background.GrainSeed, x / size, frameY / size) + 0.2f * speck;
    };
    if (y < -180) {  // ballast and the ends of the sleepers
        // The million added pitches keep the argument positive left of x = 0 without moving the
        // pattern. With a pitch of 55 pixels, x = -10 gives phase 45, which is ballast; plain fmod
        // would give -10 and pass for a sleeper, whose share is the first 22 pixels.
        const double phase = std::fmod(x + 1e6 * background.SleeperPitch, background.SleeperPitch);
        if (y > -400 && phase < background.SleeperPitch * 0.4)
            return background.Sleeper * (0.8f + 0.15f * texture + 0.1f * grain(background.Stone * 2));
        return background.Ballast * (0.85f + 0.3f * texture + 0.35f * grain(background.Stone));
    }
    if (y < 0) {  // the near rail: its polished head, its side, the web in shadow
        if (y > -16)
            return background.Rail * 1.35f;
        if (y > -70)
            return background.Rail * 0.75f;
        return background.Rail * (y > -160 ? 0.35f : 0.6f);
    }
    // Brightness climbs across the mast from 0.35 at its left edge to 1.15 at its right, which
    // makes it look round.
    if (background.Mast && std::abs(x - background.MastX) < background.MastHalf)
        return background.MastColour * static_cast<float>(0.75 + 0.4 * (x - background.MastX) / background.MastHalf);
    // Must come before the ground test: the train's bottom can lie at 700, below the ground's
    // upper limit of 1100.
    if (background.FarTrain && y > background.FarBottom && y < background.FarTop) {
        const double pitchPixels = background.FarPitch * scale;
        const double phase = std::fmod(x + 1e6 * pitchPixels, pitchPixels);
        return background.FarColour * (phase < std::max(1.0, 25 * scale) ? 0.6f : 1.0f + 0.2f * texture);
    }
    if (y < 350)
        return (y > 250 && y < 300 ? background.Rail : background.Ballast * 0.8f) *
               (0.9f + 0.3f * texture + 0.3f * grain(background.Stone * 0.7));
    if (y < 1100)
        return background.Ground * (0.9f + 0.4f * texture + 0.2f * grain(3));
    // Crowns of trees, far behind and so smaller than the train: bumps on a slowly rising
    // and falling line, ragged by the leaves.
    const double crowns = std::abs(HashNoise(background.GrainSeed + 2, x / std::max(2.0, 700 * scale), 0.5));
    const double treeLine = background.TreeLine + 700 * background.TreeEdge.At(x, 0.0) + 400 * crowns +
                            100 * grain(std::max(1.5, 60 * scale));
    if (y < treeLine)
        return background.Trees * (0.9f + 0.3f * texture + 0.4f * grain(std::max(2.5, 90 * scale)));
    // The squared sine gives no sag where along + 0.37 * wire is whole and the full sag halfway
    // between, so a span is 4000 units long. The 0.37 keeps the wires' low points apart.
    const double along = x / std::max(1.0, 4000 * scale);
    for (int wire = 0; wire < background.Wires; ++wire) {
        const double sine = Sine(M_PI * (along + 0.37 * wire));
        const double sag = background.WireSag * sine * sine;
        // The half-thickness is at least 0.7 pixel, so a wire does not vanish between rows: at
        // scale 0.05 that is 14 units, at 0.1 the 8 units win.
        if (std::abs(y - (background.WireHeight + 700 * wire - sag)) < std::max(8.0, 0.7 / scale))
            return background.Sky * 0.35f;
    }
    const float up = static_cast<float>(std::clamp((y - treeLine) / 6000, 0.0, 1.0));
    return Mix(background.Sky, background.SkyTop, up) * (1 + 0.06f * texture);
}
