/*
 * Turns the names on a command line into a list of files and loads pictures from them.
 * ExpandInputs replaces each folder by its files of the wanted kind and collects the folders'
 * faults without stopping. LoadPicture then reads one name, and when the BMP loader refuses a
 * file, looks at its first bytes to say whether it is a camera frame meant for another command.
 * StripSizeWarning tells of a picture that loaded but has another size than a strip.
 */
#include "PictureInput.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "FileExtension.h"
#include "engine/RegularFile.h"
#include "platform/BmpFile.h"

namespace fs = std::filesystem;

namespace {

// The size of the strips the templates were made for: eight digits 12 rows high from
// row 3, at a pitch of 7.5 columns.
constexpr std::int32_t StripColumns = 63;
constexpr std::int32_t StripRows = 18;

constexpr const char* FramesHint = "railnum read finds numbers in camera frames of any format";

std::string StripSize()
{
    return std::to_string(StripColumns) + " x " + std::to_string(StripRows);
}

// "PNG" or "JPEG" when the file starts as one does (told by the bytes, as railnum read
// tells them), else empty. The frame reader itself is not linked here: it would slow
// every start of the tool.
std::string FrameFormatOf(const std::string& fileName)
{
    const TRegularFile file = OpenRegularFile(fileName);
    std::vector<unsigned char> start;
    // A file that cannot be opened or read, or is shorter than four bytes, gives no format, so
    // that the loader's own error stands.
    if (!file.Fault.empty() || ReadUpTo(file.Descriptor.Get(), start, 4).Error != 0 || start.size() < 4)
        return "";
    if (std::memcmp(start.data(), "\x89PNG", 4) == 0)
        return "PNG";
    if (start[0] == 0xFF && start[1] == 0xD8 && start[2] == 0xFF)
        return "JPEG";
    return "";
}

} // namespace

std::vector<std::string> ExpandInputs(const std::vector<std::string>& inputs, std::vector<std::string>& faults,
                                      const TInputKind& kind)
{
    std::vector<std::string> files;
    for (const std::string& input : inputs) {
        std::error_code error;
        // With an error code the test does not throw: a missing name is no folder, so it is kept
        // as a file and its fault comes up on loading.
        if (input == StandardInputName || !fs::is_directory(input, error)) {
            files.push_back(input);
            continue;
        }
        std::vector<std::string> found;
        // The increment that takes an error code is used because ++ would throw. A failure ends
        // the loop, and the files found before it are still used.
        for (fs::directory_iterator entry(input, error), end; !error && entry != end; entry.increment(error)) {
            const std::string extension = LowerCaseExtension(entry->path().filename().string());
            if (std::find(kind.Extensions.begin(), kind.Extensions.end(), extension) == kind.Extensions.end())
                continue;
            // An error code of its own, since a fault in `error` would end the loop and be
            // reported as the folder's.
            std::error_code unexamined;
            if (!entry->is_directory(unexamined))
                found.push_back(entry->path().string());
        }
        if (error)
            faults.push_back(input + ": cannot list the folder: " + error.message());
        else if (found.empty())
            faults.push_back(input + ": the folder holds no " + kind.Name);
        // A folder is listed in no set order. Only its own files are sorted; the inputs keep the
        // order of the command line.
        std::sort(found.begin(), found.end());
        files.insert(files.end(), found.begin(), found.end());
    }
    return files;
}

TPicture LoadPicture(const std::string& name)
{
    // The hint below opens the file again by its name, which standard input does not have.
    if (name == StandardInputName)
        return ReadBmpFromDescriptor(STDIN_FILENO, name);
    try {
        return LoadBmpFile(name);
    } catch (const TPictureError& error) {
        const std::string format = FrameFormatOf(name);
        // Throws the loader's own exception on, unchanged.
        if (format.empty())
            throw;
        throw TPictureError(std::string(error.what()) + ": this is a " + format + " file; recognize and trace read " +
                            StripSize() + " BMP strips, " + FramesHint);
    }
}

std::string StripSizeWarning(const TPicture& picture)
{
    if (picture.Width() == StripColumns && picture.Height() == StripRows)
        return "";
    return "the picture is " + std::to_string(picture.Width()) + " x " + std::to_string(picture.Height()) +
           ", not the " + StripSize() + " strip the templates expect (" + FramesHint + ")";
}
