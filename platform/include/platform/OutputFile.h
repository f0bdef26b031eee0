#pragma once

// Files written whole: the plots, pictures and template bases of the command-line
// tool and the bases a training writes. A file is replaced whole or not at all: the
// new contents go to a temporary file beside it, which takes the file's place only
// once it is complete, so a reader never sees half a base and a failed write leaves
// the old file as it was.

#include <stdexcept>
#include <string>
#include <vector>

// A file that could not be written; what() names the file and the fault.
class TOutputFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Replaces the file (or creates it) with the bytes. A new file gets the permissions
// the umask allows, a replaced one keeps its own. Throws TOutputFileError
// "cannot write FILE: <reason>".
void WriteOutputFile(const std::string& fileName, const std::string& bytes);

// Checks, before long work, that WriteOutputFile could write the file: the folder
// takes a new file, and the name is not a folder or another file that is not a
// regular one. Throws TOutputFileError with the reason.
void CheckOutputFileWritable(const std::string& fileName);

// Refuses an output that is the same file as one of the inputs (also through another
// name, a link or a symbolic link), which writing would destroy. Throws
// TOutputFileError "FILE is also an input (INPUT): refusing to write over it".
void RefuseOutputOverInputs(const std::string& fileName, const std::vector<std::string>& inputs);
