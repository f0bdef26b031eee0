#pragma once

#include <iosfwd>
#include <memory>
#include <stdexcept>
#include <string>

#include "CompSym.h"

// A template base file that the tool refuses; what() names the file and the fault.
class TBaseFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A zero-filled workspace with the ten templates of the file. Unlike the window,
// the tool does not run on a missing or partial base: the file must be exactly
// 60,080 bytes.
std::unique_ptr<TSymbolRecognizer> LoadCompleteBase(const std::string& fileName);

// The same, but a refusal is written to err as "railnum: <fault>" and gives null.
std::unique_ptr<TSymbolRecognizer> LoadCompleteBaseOrReport(const std::string& fileName, std::ostream& err);
