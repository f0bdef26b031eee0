/*
 * Loads template bases from files into immutable workspaces that the public handles share through
 * pointers to const. A single base and a list of frame bases loaded from files go through the same
 * helper, which turns the loader's error into the library's Error. The frame list refuses an empty
 * input before doing anything else, so its pointer is only set to a list with at least one base.
 */
#include <railnum/Base.h>

#include <railnum/Error.h>

#include "BaseAccess.h"
#include "strip/TemplateBase.h"

namespace railnum {

namespace {

constexpr const char* NoFrameBaseMessage = "no template base to read frames with";

TRecognizerWorkspace LoadWorkspace(const std::string& fileName)
{
    try {
        return LoadCompleteBase(fileName);
    } catch (const TBaseFileError& error) {
        throw Error(error.what());
    }
}

} // namespace

Base::Base(const std::string& fileName)
    : templates_(std::make_shared<const Templates>(Templates{LoadWorkspace(fileName)}))
{
}

FrameBases::FrameBases(const std::vector<std::string>& fileNames)
{
    if (fileNames.empty())
        throw Error(NoFrameBaseMessage);
    // Filled while still mutable, then stored as a pointer to const; a file refused partway throws
    // before the member is set.
    auto workspaces = std::make_shared<Workspaces>();
    for (const std::string& fileName : fileNames)
        workspaces->Bases.push_back(LoadWorkspace(fileName));
    workspaces_ = std::move(workspaces);
}

FrameBases::FrameBases(const std::vector<Base>& bases)
{
    if (bases.empty())
        throw Error(NoFrameBaseMessage);
    auto workspaces = std::make_shared<Workspaces>();
    for (const Base& base : bases)
        workspaces->Bases.push_back(detail::BaseAccess::Workspace(base));
    workspaces_ = std::move(workspaces);
}

std::size_t FrameBases::size() const
{
    return workspaces_->Bases.size();
}

std::vector<std::string> DefaultFrameBaseNames()
{
    return DefaultFrameBases();
}

} // namespace railnum
