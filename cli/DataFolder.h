#pragma once

// Where the tool finds the data it ships (the default template bases and the line
// reader's model) when the user names none: the folder $RAILNUM_DATA_DIR names, then the installed share/railnum
// beside the tool, then, for a tool run from the build tree it was built in, the data
// folder of the source tree.

#include <string>
#include <vector>

// The environment variable that names a data folder of the user's own.
inline constexpr const char* DataFolderVariable = "RAILNUM_DATA_DIR";

// The folders looked in, in order, as messages name them; a folder that does not
// apply (the variable unset, a tool not run from its build tree) is left out.
std::vector<std::string> DataFolders();

// The path of `name` in the first of DataFolders() that holds it. Throws
// TBaseFileError naming the folders tried, what the file is ("template base") and the
// option that names one instead ("--base") when none does.
std::string FindDataFile(const std::string& name, const std::string& what, const std::string& option);

