#include "platform/OutputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace {

namespace fs = std::filesystem;

[[noreturn]] void Refuse(const std::string& fileName, int error)
{
    throw TOutputFileError("cannot write " + fileName + ": " + std::strerror(error != 0 ? error : EIO));
}

[[noreturn]] void Refuse(const std::string& fileName, const std::string& reason)
{
    throw TOutputFileError("cannot write " + fileName + ": " + reason);
}

// A temporary file beside the target: removed with the object unless kept.
class TTemporaryFile {
public:
    // `shownName` is the name the user gave, for the message of a refusal.
    TTemporaryFile(const std::string& target, const std::string& shownName)
    {
        const fs::path path(target);
        const fs::path folder = path.parent_path().empty() ? fs::path(".") : path.parent_path();
        name_ = (folder / ("." + path.filename().string() + ".XXXXXX")).string();
        descriptor_ = ::mkostemp(name_.data(), O_CLOEXEC);
        if (descriptor_ < 0)
            Refuse(shownName, errno);
    }
    ~TTemporaryFile()
    {
        if (descriptor_ >= 0)
            ::close(descriptor_);
        if (!kept_)
            ::unlink(name_.c_str());
    }
    TTemporaryFile(const TTemporaryFile&) = delete;
    TTemporaryFile& operator=(const TTemporaryFile&) = delete;

    int Descriptor() const { return descriptor_; }
    const std::string& Name() const { return name_; }

    // Closes the file; an error that a full disk or a quota gives only now is returned.
    int Close()
    {
        const int result = ::close(descriptor_);
        descriptor_ = -1;
        return result == 0 ? 0 : errno;
    }
    void Keep() { kept_ = true; }

private:
    std::string name_;
    int descriptor_ = -1;
    bool kept_ = false;
};

mode_t CurrentUmask()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

// The permissions the written file gets: those of the file it replaces, or what a
// newly created file would get.
mode_t OutputMode(const std::string& fileName)
{
    struct stat existing {};
    if (::stat(fileName.c_str(), &existing) == 0 && S_ISREG(existing.st_mode))
        return existing.st_mode & 07777;
    return 0666 & ~CurrentUmask();
}

void RefuseNonRegularTarget(const std::string& fileName)
{
    struct stat existing {};
    if (::stat(fileName.c_str(), &existing) != 0)
        return;  // a new file, or a dangling link that the rename replaces
    if (S_ISDIR(existing.st_mode))
        Refuse(fileName, "it is a folder");
    if (!S_ISREG(existing.st_mode))
        Refuse(fileName, "not a regular file");
}

// Where a symbolic link to an existing file points, so that writing through the link
// replaces the file and keeps the link; any other name as it is.
std::string LinkTarget(const std::string& fileName)
{
    std::error_code error;
    if (!fs::is_symlink(fs::symlink_status(fileName, error)))
        return fileName;
    const fs::path target = fs::canonical(fileName, error);
    return error ? fileName : target.string();
}

} // namespace

void WriteOutputFile(const std::string& fileName, const std::string& bytes)
{
    RefuseNonRegularTarget(fileName);
    const std::string target = LinkTarget(fileName);
    TTemporaryFile temporary(target, fileName);
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t written = ::write(temporary.Descriptor(), bytes.data() + done, bytes.size() - done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            Refuse(fileName, written < 0 ? errno : EIO);
        done += static_cast<std::size_t>(written);
    }
    if (::fchmod(temporary.Descriptor(), OutputMode(target)) != 0 || ::fsync(temporary.Descriptor()) != 0)
        Refuse(fileName, errno);
    if (const int error = temporary.Close(); error != 0)
        Refuse(fileName, error);
    if (::rename(temporary.Name().c_str(), target.c_str()) != 0)
        Refuse(fileName, errno);
    temporary.Keep();
}

void CheckOutputFileWritable(const std::string& fileName)
{
    RefuseNonRegularTarget(fileName);
    const TTemporaryFile probe(LinkTarget(fileName), fileName);
}

void RefuseOutputOverInputs(const std::string& fileName, const std::vector<std::string>& inputs)
{
    struct stat output {};
    if (::stat(fileName.c_str(), &output) != 0)
        return;  // nothing there yet, so no input either
    for (const std::string& input : inputs) {
        struct stat read {};
        if (::stat(input.c_str(), &read) == 0 && read.st_dev == output.st_dev && read.st_ino == output.st_ino)
            throw TOutputFileError(fileName + " is also an input (" + input + "): refusing to write over it");
    }
}
