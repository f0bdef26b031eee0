#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <filesystem>
#include <iterator>
#include <map>
#include <thread>

#include "Sources.h"
#include "platform/SystemClock.h"
#include "reader/FrameFile.h"
#include "reader/FrameFileNames.h"

namespace {

namespace fs = std::filesystem;

// How often the folder is looked at for new files.
constexpr auto PollInterval = std::chrono::milliseconds(200);
// A file not changed for this long, or with a later one beside it, is written whole.
constexpr TLogTime SettledMs = 1000;

struct TFileState {
    std::uintmax_t Size = 0;
    TLogTime Modified = 0;
    bool operator==(const TFileState& other) const { return Size == other.Size && Modified == other.Modified; }
};

// The frame files a camera writes into a folder, in the order of their names (cameras
// name them by time or by count), each taken once it is written whole: the same size
// and age at two looks, and either a later file beside it or no change for SettledMs.
// Only names after the last taken are taken, so the folder may hold any number of files
// already read.
class TFolderSource : public TFrameSource {
public:
    TFolderSource(std::string folder, const std::atomic<bool>& stop, TSourceReport report)
        : folder_(std::move(folder)), stop_(stop), report_(std::move(report))
    {
        std::error_code error;
        if (!fs::is_directory(folder_, error))
            throw TFrameSourceError(folder_ + ": not a folder");
    }

    TSourceStep Next(TSourceFrame& frame) override
    {
        while (ready_.empty()) {
            if (stop_)
                return TSourceStep::Stopped;
            Look();
            if (ready_.empty())
                std::this_thread::sleep_for(PollInterval);
        }
        if (stop_)
            return TSourceStep::Stopped;
        const auto [name, state] = ready_.front();
        ready_.pop_front();
        frame = {};
        frame.Where = {name, ++index_, state.Modified};
        try {
            frame.Image = LoadFrame(name);
        } catch (const std::exception& error) {
            frame.Error = error.what();
        }
        return TSourceStep::Frame;
    }

private:
    // Moves the files that stopped growing since the last look to ready_, in name order.
    void Look()
    {
        std::map<std::string, TFileState> now;
        std::error_code error;
        for (fs::directory_iterator entry(folder_, error), end; !error && entry != end; entry.increment(error)) {
            const std::string name = entry->path().string();
            if (!HasFrameFileExtension(name) || (!last_.empty() && name <= last_))
                continue;
            struct stat status {};
            if (::stat(name.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
                continue;
            now[name] = {static_cast<std::uintmax_t>(status.st_size),
                         TLogTime{status.st_mtim.tv_sec} * 1000 + status.st_mtim.tv_nsec / 1000000};
        }
        if (error != lastError_) {
            if (error)
                report_("dropped", folder_ + ": cannot list the folder: " + error.message());
            else
                report_("reconnected", folder_ + ": the folder can be listed again");
            lastError_ = error;
        }
        // A file is taken only when every file before it is: the frames keep their order.
        const TLogTime settled = MillisecondsSinceEpoch() - SettledMs;
        for (auto file = now.begin(); file != now.end(); ++file) {
            const auto& [name, state] = *file;
            const auto seen = seen_.find(name);
            const bool later = std::next(file) != now.end();
            if (seen == seen_.end() || !(seen->second == state) || !(later || state.Modified <= settled))
                break;
            ready_.push_back({name, state});
            last_ = name;
        }
        now.erase(now.begin(), now.upper_bound(last_));
        seen_ = std::move(now);
    }

    std::string folder_;
    const std::atomic<bool>& stop_;
    TSourceReport report_;
    std::string last_;                         // the last file taken
    std::map<std::string, TFileState> seen_;   // the files after it at the last look
    std::deque<std::pair<std::string, TFileState>> ready_;
    std::error_code lastError_;
    std::int64_t index_ = 0;
};

} // namespace

std::unique_ptr<TFrameSource> OpenFolderSource(const std::string& folder, const std::atomic<bool>& stop,
                                               TSourceReport report)
{
    return std::make_unique<TFolderSource>(folder, stop, std::move(report));
}
