#pragma once

// Template bases: the ten digit templates a picture is compared with, loaded from a
// base file of exactly 60,080 bytes, as the command-line tool loads them.

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include <railnum/Export.h>

namespace railnum {

namespace detail {
struct BaseAccess;
}

// One base, immutable once loaded: copies share it, and any number of threads may
// read with it at once.
class RAILNUM_EXPORT Base {
public:
    // Throws Error when the file cannot be opened or read, is no regular file (a
    // folder, a FIFO, a device), or is not exactly 60,080 bytes long.
    explicit Base(const std::string& fileName);

private:
    friend struct detail::BaseAccess;
    struct Templates;
    std::shared_ptr<const Templates> templates_;  // never null
};

// The bases camera frames are read with: a line of digits is read with each, then
// with the one whose templates fit it best. Never empty.
class RAILNUM_EXPORT FrameBases {
public:
    // Each file loaded as Base loads it, in order. Throws Error for the first file
    // refused, and for no file at all.
    explicit FrameBases(const std::vector<std::string>& fileNames);
    // Throws Error for no base.
    explicit FrameBases(const std::vector<Base>& bases);

    std::size_t size() const;

private:
    friend struct detail::BaseAccess;
    struct Workspaces;
    std::shared_ptr<const Workspaces> workspaces_;  // never null
};

// The names of the bases `railnum read` reads frames with when given none (shipped in
// share/railnum/ when trained): the base of every face first, then one per face.
RAILNUM_EXPORT std::vector<std::string> DefaultFrameBaseNames();

} // namespace railnum
