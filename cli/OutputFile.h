#pragma once

// The files that the tool writes besides its standard output: plots and pictures.

#include <stdexcept>
#include <string>

// A file that could not be written; what() names the file and the fault.
class TOutputFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Replaces the file's contents with the bytes. Throws TOutputFileError
// "cannot write FILE: <system message>".
void WriteOutputFile(const std::string& fileName, const std::string& bytes);
