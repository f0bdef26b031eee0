#pragma once

// Every frame of a run of wagons, rendered on several threads: what the measurements
// and the strip cutter that read generated frames share.

#include <cstdint>
#include <functional>

#include "scenes/SceneRenderer.h"

// Calls frameDone(wagon, scene, frame) for each frame of wagons 0..wagons-1 of the
// seed, a wagon's frames in order on one thread; calls for different wagons run at
// once on up to `threads` threads. Throws what a call throws, once all have stopped.
void ForEachSceneFrame(const TSceneOptions& options, std::uint64_t seed, std::uint64_t wagons, unsigned threads,
                       const std::function<void(std::uint64_t, const TWagonScene&, const TSceneFrame&)>& frameDone);
