#pragma once

// Template base files as everything beyond the window loads them: whole or refused.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/CompSym.h"
#include "engine/RecognizerWorkspace.h"

// A template base file refused; what() names the file and the fault.
class TBaseFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The first bytes of a template base file: one more than a base at most, which tells
// a longer file from a whole one without reading all of it.
struct TBaseFileStart {
    std::vector<unsigned char> Bytes;  // at most SymbolBaseSize + 1
    std::uint64_t FileSize = 0;        // as the system gives it; 0 for some files that hold bytes (those of /proc)
};

// Throws TBaseFileError when the file cannot be opened or read, or is no regular file
// (a folder, a FIFO, a device).
TBaseFileStart ReadBaseFileStart(const std::string& fileName);

// A zero-filled workspace with the ten templates of the file. Unlike the window,
// the tool does not run on a missing or partial base: the file must be exactly
// 60,080 bytes.
TRecognizerWorkspace LoadCompleteBase(const std::string& fileName);

// The base strips are read with when none is given.
inline constexpr const char* StripBaseName = "baza.dat";

// The bases frames are read with when none is given: trained on the strips the reader
// cuts from frames of every face, then of each face alone.
std::vector<std::string> DefaultFrameBases();
