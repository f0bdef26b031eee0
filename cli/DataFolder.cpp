#include "DataFolder.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "strip/TemplateBase.h"

namespace fs = std::filesystem;

namespace {

// The running program's folder; empty when the system does not tell it.
fs::path ToolFolder()
{
    std::error_code error;
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    return error ? fs::path() : self.parent_path();
}

// The folder the user names in the environment; null when none is named.
const char* ChosenFolder()
{
    const char* chosen = std::getenv(DataFolderVariable);
    return chosen != nullptr && *chosen != '\0' ? chosen : nullptr;
}

bool IsRegularFile(const fs::path& path)
{
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

} // namespace

std::vector<std::string> DataFolders()
{
    std::vector<std::string> folders;
    if (const char* chosen = ChosenFolder())
        folders.emplace_back(chosen);
    const fs::path tool = ToolFolder();
    if (tool.empty())
        return folders;
    folders.push_back((tool / RAILNUM_DATA_FROM_TOOL).lexically_normal().string());
    // Only the tool built here reads the source tree: an installed copy of it must not
    // come to depend on a checkout that happens to be left on the machine.
    std::error_code error;
    if (fs::equivalent(tool, RAILNUM_BUILD_TOOL_FOLDER, error))
        folders.emplace_back(RAILNUM_SOURCE_DATA_FOLDER);
    return folders;
}

std::string FindDataFile(const std::string& name, const std::string& what, const std::string& option)
{
    std::string tried;
    for (const std::string& folder : DataFolders()) {
        const fs::path path = fs::path(folder) / name;
        if (IsRegularFile(path))
            return path.string();
        tried += (tried.empty() ? "" : ", ") + folder;
    }
    if (ChosenFolder() == nullptr)
        tried += std::string(tried.empty() ? "" : "; ") + "$" + DataFolderVariable + " not set";
    throw TBaseFileError(what + " " + name + ": in none of the data folders (" + tried + "); name one with " +
                         option);
}
