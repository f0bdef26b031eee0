#pragma once

// The digit heights the locator looks for, in frame pixels, apart from the locator so
// that a program's options can name them without OpenCV's headers.

// Below this many pixels digits are too small to measure.
constexpr int LeastDigitHeight = 10;

// A track-side camera's digit heights, searched when no others are given.
constexpr int CameraMinDigitHeight = 14;
constexpr int CameraMaxDigitHeight = 40;
