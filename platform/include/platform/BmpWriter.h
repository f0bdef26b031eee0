#pragma once

// Windows bitmap files written from a picture: 24 bits, bottom-up rows, no palette.

#include <string>

#include "engine/Picture.h"

// The whole file as bytes; only the red, green and blue bytes of each colour are kept.
std::string EncodeBmp24(const TPicture& picture);

// Writes EncodeBmp24 to the file; throws std::runtime_error "Cannot create file <name>"
// when it cannot be written.
void SaveBmpFile(const TPicture& picture, const std::string& fileName);
