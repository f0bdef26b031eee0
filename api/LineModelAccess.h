#pragma once

// The frame reader's network behind the public line model, for the library's own sources.

#include <railnum/LineModel.h>

#include "reader/LineNet.h"

namespace railnum {

struct LineModel::Network {
    TLineNet Net;
};

namespace detail {

struct LineModelAccess {
    static const TLineNet& Net(const LineModel& model) { return model.network_->Net; }
};

} // namespace detail
} // namespace railnum
