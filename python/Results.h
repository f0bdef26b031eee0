#pragma once

// The library's results as Python objects: read-only attributes named as the tool's
// JSON fields, to_dict() giving that JSON's object (but for its file and elapsed_ms,
// which the library's results do not hold), equality, a repr and pickling (so that
// they come back from worker processes).

#include <cstddef>

#include <pybind11/pybind11.h>

#include <railnum/railnum.h>

// A wagon and the frames first..last (inclusive) of those given that it took.
struct WagonResult {
    railnum::Wagon Wagon;
    std::size_t First = 0;
    std::size_t Last = 0;
};

void BindResults(pybind11::module_& module);
