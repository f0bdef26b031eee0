#pragma once

// The wagon whose number is read, with its markings and neighbours, laid out once for
// all its frames: the number's stencil and its place on the side, the wagons either
// side, the path the number takes across the frame, the light and the background.
//
// The scene is laid out in millimetres on the train: u along it (0 at the left end of
// the wagon whose number is read), Y up from the top of the rail. A frame is a view of
// it at DigitHeight / (the number's height in mm) pixels per millimetre, drawn on a
// canvas a margin larger than the frame, then turned and tilted into the frame.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <opencv2/core/types.hpp>

#include "Background.h"
#include "Markings.h"
#include "Text.h"
#include "WagonBody.h"
#include "scenes/SceneRenderer.h"

constexpr double NumberWidthPerHeight = 7.5;  // eight digits with their spacing, at most

// A number of `digits` digits at the most, in digit heights.
inline double NumberWidthPerHeightOf(int digits)
{
    return NumberWidthPerHeight * digits / 8;
}

struct TTrain {
    TWagonScene Scene;
    std::string LaidOut;     // the digits laid out: the number, or eight keeping its place on a side without one
    double Scale = 1;        // pixels per mm
    double NumberMm = 170;   // the digits' height on the wagon
    TTextStyle NumberStyle;  // in pixels
    double NumberU = 0, NumberY = 0;  // the pen's start and the baseline, mm
    double InkLeft = 0, InkWidth = 0;  // pixels from the pen's start, across the digits' ink
    std::vector<TMarking> Markings;   // of the number's wagon
    std::map<int, TWagonBody> Bodies;  // by place in the train: 0 the number's wagon
    std::map<int, std::vector<TMarking>> NeighbourMarkings;
    TBackground Background;
    double LeadIn = 0, LeadOut = 0;  // pixels the number is outside the frame at the first and last frame
    double NumberRow = 0;            // frame row of the middle of the number
    double SwayAmplitude = 0, SwayPhase = 0, ExposureSwing = 0, Exposure = 1;
    double Vignette = 0;
    double LightAngle = 0;
    // The cast shadow: a half-plane or a band in the frame, its edge soft.
    bool ShadowBand = false;
    cv::Point2d ShadowPoint;
    double ShadowAngle = 0, ShadowWidth = 0, ShadowSoftness = 0;
    std::uint64_t Neighbours = 0;
};

// The train of the scene, its number's wagon with its markings built; the neighbours
// wait for TrainBody. Throws TSceneError for a face that cannot be loaded.
std::unique_ptr<TTrain> LayOutTrain(TSceneFaces& faces, const TWagonScene& scene);

// The wagon at `place` in the train (0 the number's, negative to its left), with its
// markings, built when first asked for.
const TWagonBody& TrainBody(TSceneFaces& faces, TTrain& train, int place);

// The places of the wagons seen from train u `from` to `to`: the first starts at or
// before `from`, the last ends at or after `to`.
std::pair<int, int> PlacesAlong(TSceneFaces& faces, TTrain& train, double from, double to);

// The wagons at places first..last, left to right.
std::vector<const TWagonBody*> TrainBodies(TSceneFaces& faces, TTrain& train, std::pair<int, int> places);

// What train u crosses among wagons in a row: the wagon it is on, or the gap between
// two; before the first and past the last, that wagon.
TColumn ColumnAt(const std::vector<const TWagonBody*>& wagons, double u);
