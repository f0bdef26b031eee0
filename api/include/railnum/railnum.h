#pragma once

// The whole library: template bases and the line reader's model, strips read by the
// exact engine, camera frames read, and wagons fused from their frames.

#include <railnum/Base.h>
#include <railnum/CheckDigit.h>
#include <railnum/Error.h>
#include <railnum/LineModel.h>
#include <railnum/PixelBuffer.h>
#include <railnum/ReadFrame.h>
#include <railnum/Recognize.h>
#include <railnum/Wagon.h>
