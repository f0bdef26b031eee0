/*
 * Checks on a real file system how WriteOutputFile creates and replaces files, and that a failed
 * write leaves the old contents in place. CheckOutputFileWritable must refuse the same names with
 * the same messages without leaving anything behind, and RefuseOutputOverInputs must recognise an
 * input under another name. Each test works in the folder of its fixture and counts the entries
 * there where a stray file would matter. Some tests change state of the whole process, such as the
 * umask or the file size limit, and put it back afterwards.
 */
#include "platform/OutputFile.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "CommandTest.h"

namespace {

namespace fs = std::filesystem;

// Counts direct entries only: a subfolder is one entry whatever it holds.
std::size_t EntryCount(const fs::path& folder)
{
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder))
        ++count;
    return count;
}

mode_t Mode(const std::string& path)
{
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
    // Drops the file type bits, so a regular file's 0100640 comes back as 0640. stat follows
    // links, so a link gives the mode of its target.
    return status.st_mode & 07777;
}

// Writes beyond `bytes` fail with EFBIG while the object lives, as on a full disk.
class TFileSizeLimit {
public:
    explicit TFileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        // By default SIGXFSZ ends the process. It is ignored before the limit drops, so that a
        // write past the limit returns an error instead.
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved_;
        // Only the soft limit changes: a process may raise that again up to the hard limit without
        // privileges.
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    // The limit goes back before the signal handler, so no write meets the low limit with the
    // default action in force.
    ~TFileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previousHandler_);
    }
    // A copy would restore the limit and the handler a second time, perhaps in the middle of
    // another object's life.
    TFileSizeLimit(const TFileSizeLimit&) = delete;
    TFileSizeLimit& operator=(const TFileSizeLimit&) = delete;

private:
    rlimit saved_{};
    void (*previousHandler_)(int) = nullptr;
};

class OutputFileTest : public ::testing::Test {
protected:
    TTestFolder folder_{"railnum-output"};
};

TEST_F(OutputFileTest, CreatesAndReplacesAFileAndLeavesNothingElse)
{
    const std::string target = folder_.Path("out.svg");
    WriteOutputFile(target, "first");
    EXPECT_EQ(ReadFile(target), "first");
    // Longer and then empty contents show that a replacement takes the new length and keeps no
    // tail of the old bytes.
    WriteOutputFile(target, "second, longer");
    EXPECT_EQ(ReadFile(target), "second, longer");
    WriteOutputFile(target, "");
    EXPECT_EQ(ReadFile(target), "");
    EXPECT_EQ(EntryCount(folder_.Root()), 1u);
}

TEST_F(OutputFileTest, AFailedWriteLeavesTheOldFileWhole)
{
    const std::string target = folder_.Path("base.dat");
    // Written before the limit applies. The new contents have the same length and pass the limit
    // of 24,576 bytes partway, with 35,504 bytes still to go.
    const std::string old(60'080, 'o');
    folder_.WriteBytes("base.dat", old);
    {
        const TFileSizeLimit limit(24'576);
        try {
            WriteOutputFile(target, std::string(60'080, 'n'));
            ADD_FAILURE() << "the write past the limit succeeded";
        } catch (const TOutputFileError& error) {
            // The last part is the system's text for EFBIG.
            EXPECT_EQ(std::string(error.what()), "cannot write " + target + ": File too large");
        }
    }
    EXPECT_EQ(ReadFile(target), old);
    EXPECT_EQ(EntryCount(folder_.Root()), 1u) << "the temporary file is left behind";
}

TEST_F(OutputFileTest, KeepsTheModeOfAReplacedFileAndGivesANewOneTheUmasks)
{
    const std::string kept = folder_.WriteBytes("kept.png", "old");
    // 0640 differs from the 0644 that a new file gets under a umask of 022, so a mode that was not
    // carried over shows.
    ASSERT_EQ(::chmod(kept.c_str(), 0640), 0);
    WriteOutputFile(kept, "new");
    EXPECT_EQ(Mode(kept), 0640u);

    // The umask belongs to the whole process, so it is set for this one write and restored at
    // once. It turns 0666 into 0644.
    const mode_t mask = ::umask(022);
    WriteOutputFile(folder_.Path("new.png"), "new");
    ::umask(mask);
    EXPECT_EQ(Mode(folder_.Path("new.png")), 0644u);
}

TEST_F(OutputFileTest, WritesThroughASymbolicLinkAndKeepsTheLink)
{
    const std::string real = folder_.WriteBytes("real.dat", "old");
    fs::create_symlink(real, folder_.Path("link.dat"));
    WriteOutputFile(folder_.Path("link.dat"), "new");
    // is_symlink looks at the link itself, so it fails if the write put a regular file in its
    // place.
    EXPECT_TRUE(fs::is_symlink(folder_.Path("link.dat")));
    EXPECT_EQ(ReadFile(real), "new");
}

TEST_F(OutputFileTest, RefusesWhatCannotBeWrittenWithTheReason)
{
    fs::create_directories(folder_.Path("folder"));
    // An ordinary open of a FIFO for writing waits for a reader, and there is none here, so the
    // refusal has to come without one.
    ASSERT_EQ(::mkfifo(folder_.Path("fifo").c_str(), 0600), 0);
    struct Case {
        std::string name;
        std::string reason;
    } const cases[] = {
        {folder_.Path("folder"), "it is a folder"},
        {folder_.Path("fifo"), "not a regular file"},
        {folder_.Path("missing/out.dat"), "No such file or directory"},
        {"/dev/null", "not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The plus turns each lambda into a plain function pointer, which gives the list a single
        // element type.
        for (const auto& write : {+[](const std::string& name) { WriteOutputFile(name, "x"); },
                                  +[](const std::string& name) { CheckOutputFileWritable(name); }}) {
            try {
                write(c.name);
                ADD_FAILURE() << "not refused";
            } catch (const TOutputFileError& error) {
                EXPECT_EQ(std::string(error.what()), "cannot write " + c.name + ": " + c.reason);
            }
        }
    }
    // Just the folder and the FIFO: no temporary file is left and the missing folder was not
    // created.
    EXPECT_EQ(EntryCount(folder_.Root()), 2u);
}

TEST_F(OutputFileTest, CheckingAWritableNameLeavesTheFolderAsItWas)
{
    const std::string old = folder_.WriteBytes("old.dat", "old");
    CheckOutputFileWritable(old);
    // The name does not exist yet, and the entry count below shows that checking it did not create
    // it.
    CheckOutputFileWritable(folder_.Path("new.dat"));
    EXPECT_EQ(ReadFile(old), "old");
    EXPECT_EQ(EntryCount(folder_.Root()), 1u);
}

TEST_F(OutputFileTest, RefusesAnOutputThatIsAnInputUnderAnyName)
{
    const std::string picture = folder_.WriteBytes("x.bmp", "BM");
    const std::string base = folder_.WriteBytes("baza.dat", "base");
    fs::create_hard_link(picture, folder_.Path("hard.svg"));
    fs::create_symlink(base, folder_.Path("soft.svg"));
    const std::vector<std::string> inputs = {picture, base};
    // Besides the input's own path, these are a hard link, a symbolic link and another spelling of
    // the path, which comparing names as text would miss.
    for (const std::string& output : {picture, folder_.Path("hard.svg"), folder_.Path("soft.svg"),
                                      folder_.Path("./x.bmp")}) {
        SCOPED_TRACE(output);
        EXPECT_THROW(RefuseOutputOverInputs(output, inputs), TOutputFileError);
    }
    EXPECT_NO_THROW(RefuseOutputOverInputs(folder_.Path("new.svg"), inputs));
    // An output that already exists is accepted as long as it is a different file from the inputs.
    EXPECT_NO_THROW(RefuseOutputOverInputs(folder_.WriteBytes("other.svg", "old plot"), inputs));
}

} // namespace
