#include "PictureInput.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "BmpFile.h"
#include "FileExtension.h"

namespace fs = std::filesystem;

std::vector<std::string> ExpandInputs(const std::vector<std::string>& inputs, std::vector<std::string>& faults)
{
    std::vector<std::string> files;
    for (const std::string& input : inputs) {
        std::error_code error;
        if (input == StandardInputName || !fs::is_directory(input, error)) {
            files.push_back(input);
            continue;
        }
        std::vector<std::string> found;
        for (fs::directory_iterator entry(input, error), end; !error && entry != end; entry.increment(error)) {
            if (LowerCaseExtension(entry->path().filename().string()) != ".bmp")
                continue;
            std::error_code unexamined;
            if (!entry->is_directory(unexamined))
                found.push_back(entry->path().string());
        }
        if (error)
            faults.push_back(input + ": cannot list the folder: " + error.message());
        else if (found.empty())
            faults.push_back(input + ": the folder holds no .bmp file");
        std::sort(found.begin(), found.end());
        files.insert(files.end(), found.begin(), found.end());
    }
    return files;
}

TPicture LoadPicture(const std::string& name)
{
    if (name == StandardInputName)
        return ReadBmpFromDescriptor(STDIN_FILENO, name);
    return LoadBmpFile(name);
}
