#pragma once

// The learned line reader's model: a small network, trained on generated lines, that
// reads a line of digits found in a frame as a wagon number, as `railnum read --reader
// net` reads it. The model is an ONNX file; beside it, its threshold file (the model's
// name ending in .threshold instead of .onnx) holds the confidence, from 0 to 1, at
// which a reading is taken as the number, chosen when the model was made.

#include <memory>
#include <string>

#include <railnum/Export.h>

namespace railnum {

namespace detail {
struct LineModelAccess;
}

// One model, immutable once loaded: copies share it, and any number of threads may
// read with it at once.
class RAILNUM_EXPORT LineModel {
public:
    // Loads the model and its threshold file. Throws Error naming the file when either
    // cannot be opened or read, is no regular file (a folder, a FIFO, a device) or is
    // longer than such a file can be; for a model the network library cannot run or
    // whose output is not the columns of a line; and for a threshold file that holds no
    // number from 0 to 1.
    explicit LineModel(const std::string& fileName);

    // The confidence, 0 to 1, from which the model's reading is taken as the number.
    double threshold() const;

private:
    friend struct detail::LineModelAccess;
    struct Network;
    std::shared_ptr<const Network> network_;  // never null
};

// The name of the model `railnum read` reads frames with when given none (shipped in
// share/railnum/ beside the bases, its threshold file with it).
RAILNUM_EXPORT std::string DefaultLineModelName();

} // namespace railnum
