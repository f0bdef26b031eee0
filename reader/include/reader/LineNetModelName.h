#pragma once

// The file the learned line reader's model is shipped as, its threshold beside it
// (LineNet.h): in a header of its own, which names no OpenCV type, for the programs'
// options as well as the library.

inline constexpr const char* LineNetModelName = "linenet.onnx";
