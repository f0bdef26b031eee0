/*
 * Settles which template base files a command reads, loads them, and turns a TBaseFileError into a
 * message on err and an empty result. A name is first chosen, the one given or a default found in
 * a data folder, and then loaded through LoadCompleteBaseOrReport, which strips and frames share.
 * An empty result means that the fault has been reported already, so a caller has only to stop.
 */
#include "LoadedBases.h"

#include <filesystem>
#include <ostream>

#include "DataFolder.h"
#include "cli/Messages.h"
#include "strip/TemplateBase.h"

namespace fs = std::filesystem;

namespace {

std::optional<std::string> FoundOrReport(const std::string& name, std::ostream& err)
{
    try {
        return FindDataFile(name, "template base", "--base");
    } catch (const TBaseFileError& error) {
        Report(err, error.what());
        return std::nullopt;
    }
}

// The files named, or the default frame bases of one data folder: bases of one
// training, never mixed with another's.
std::optional<std::vector<std::string>> FrameBasesOrReport(const std::vector<std::string>& named, std::ostream& err)
{
    if (!named.empty())
        return named;
    // Only the first default name is searched for, so the list must not be empty. The folder it is
    // found in then serves for all the names.
    std::vector<std::string> files = DefaultFrameBases();
    const std::optional<std::string> first = FoundOrReport(files.front(), err);
    if (!first)
        return std::nullopt;
    const fs::path folder = fs::path(*first).parent_path();
    for (std::string& file : files)
        file = (folder / file).string();
    return files;
}

} // namespace

std::optional<std::string> StripBaseOrReport(const std::string& named, std::ostream& err)
{
    // A name given is passed on without a look at the file; a fault in it shows when the base is
    // loaded.
    return named.empty() ? FoundOrReport(StripBaseName, err) : named;
}

std::optional<TRecognizerWorkspace> LoadCompleteBaseOrReport(const std::string& fileName, std::ostream& err)
{
    try {
        return LoadCompleteBase(fileName);
    } catch (const TBaseFileError& error) {
        Report(err, error.what());
        return std::nullopt;
    }
}

std::optional<TRecognizerWorkspace> LoadStripBaseOrReport(const std::string& named, std::ostream& err)
{
    const std::optional<std::string> file = StripBaseOrReport(named, err);
    return file ? LoadCompleteBaseOrReport(*file, err) : std::nullopt;
}

std::optional<std::vector<TRecognizerWorkspace>> LoadFrameBasesOrReport(const std::vector<std::string>& named,
                                                                        std::ostream& err)
{
    const std::optional<std::vector<std::string>> files = FrameBasesOrReport(named, err);
    if (!files)
        return std::nullopt;
    std::vector<TRecognizerWorkspace> bases;
    for (const std::string& file : *files) {
        // One refusal drops the bases loaded before it, so a caller gets the full list or nothing.
        std::optional<TRecognizerWorkspace> base = LoadCompleteBaseOrReport(file, err);
        if (!base)
            return std::nullopt;
        bases.push_back(std::move(*base));
    }
    return bases;
}
