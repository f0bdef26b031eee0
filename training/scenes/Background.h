#pragma once

// The background: what is seen past the train, fixed in the frame (ballast and
// sleepers, the near rail, a mast, a far train, the ground, a line of trees, the
// overhead wires and the sky), drawn once per wagon from a seed.

#include <cstdint>

#include "Noise.h"
#include "SceneMath.h"
#include "scenes/SceneRenderer.h"
#include "training/Random.h"

struct TBackground {
    TColour Sky, SkyTop, Trees, Ground, Ballast, Rail, Sleeper;
    double TreeLine = 4000;   // mm above the rail where the trees meet the sky
    TGrid TreeEdge;           // about -1..1 along the frame
    TGrid Texture;            // about -1..1 over the frame, in clumps of up to 64 pixels
    std::uint64_t GrainSeed = 0;
    double Stone = 1;         // pixels across a stone of the ballast
    int Wires = 0;            // overhead contact wires
    double WireHeight = 0, WireSag = 0;  // mm
    bool Mast = false;
    double MastX = 0, MastHalf = 0;  // frame pixels
    TColour MastColour;
    bool FarTrain = false;
    double FarBottom = 0, FarTop = 0, FarPitch = 0;  // mm, as seen
    TColour FarColour;
    double SleeperPitch = 0;  // frame pixels
};

// The background of frames of the size, the train seen at `scale` pixels per mm.
TBackground MakeBackground(TRandom& random, TFrameSize size, double scale);

// The background at frame column x and row frameY (without margin), y mm above the rail.
TColour BackgroundAt(const TBackground& background, double x, double frameY, double y, double scale);
