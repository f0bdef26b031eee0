#pragma once

// The one kind of failure the library reports: what() is the message the command-line
// tool writes for the same fault, without its "railnum: " prefix.

#include <stdexcept>

#include <railnum/Export.h>

namespace railnum {

class RAILNUM_EXPORT Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace railnum
