#pragma once

// The engine's workspaces behind the public bases, for the library's own sources.

#include <vector>

#include <railnum/Base.h>

#include "engine/RecognizerWorkspace.h"

namespace railnum {

struct Base::Templates {
    TRecognizerWorkspace Workspace;
};

struct FrameBases::Workspaces {
    std::vector<TRecognizerWorkspace> Bases;
};

namespace detail {

struct BaseAccess {
    static const TRecognizerWorkspace& Workspace(const Base& base) { return base.templates_->Workspace; }
    static const std::vector<TRecognizerWorkspace>& Workspaces(const FrameBases& bases)
    {
        return bases.workspaces_->Bases;
    }
};

} // namespace detail
} // namespace railnum
