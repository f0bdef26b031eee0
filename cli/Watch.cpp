/*
 * Runs the watch command: frames from one source are read for wagon numbers, and each wagon
 * reported is printed as a line on the output stream. RunWatch first loads the frame reading and
 * opens the log, returning a failure status if either is refused, and only then installs the
 * signal handlers and opens the source. WatchSource does the work in between a "started" and a
 * "stopped" note. The handlers and the watch share only the Stopping flag.
 */
#include "cli/Watch.h"

#include <signal.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <ostream>

#include "ExitCode.h"
#include "OpenedLog.h"
#include "VideoDecoderMessages.h"
#include "cli/Messages.h"
#include "log/WagonLog.h"
#include "platform/SystemClock.h"
#include "reader/FrameReader.h"
#include "service/FrameSource.h"
#include "service/Watcher.h"

namespace {

// Set by SIGINT or SIGTERM: the watch finishes the wagon in progress and ends. The
// handlers are taken back by the first signal, so a second one ends the program at once.
std::atomic<bool> Stopping{false};
static_assert(std::atomic<bool>::is_always_lock_free, "a signal handler may set it");

extern "C" void StopWatching(int)
{
    // Nothing but a lock-free store happens here, since a handler may interrupt the program at any
    // point, even inside an allocation or a stream write.
    Stopping = true;
}

void StopOnSignals()
{
    struct sigaction action {};
    action.sa_handler = StopWatching;
    // SA_RESTART is left out, so a blocking system call may return early with EINTR instead of
    // being resumed after the signal.
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

std::string WagonLine(std::int64_t id, const TNewWagon& wagon)
{
    // Tabs separate the fields, so the frame names are escaped: a tab or newline in one would
    // break the line. Wagon 7 without a number, seen in 12 frames, begins 7, none, frames:12.
    return std::to_string(id) + "\t" + (wagon.Number.empty() ? "none" : wagon.Number) +
           "\tframes:" + std::to_string(wagon.Frames) + "\tconfidence:" + std::to_string(wagon.Confidence) +
           "\tfirst:" + EscapeControls(wagon.First.Name) + "\tlast:" + EscapeControls(wagon.Last.Name);
}

} // namespace

int RunWatch(const TWatchCommandOptions& options, std::ostream& out, std::ostream& err)
{
    const std::optional<TLoadedFrameReading> reading =
        LoadedFrameReadingOrReport(options.Heights, options.Lines, options.BaseFiles, err);
    if (!reading)
        return ExitFailure;
    SilenceVideoDecoders();
    const std::unique_ptr<TWagonLog> log = OpenWagonLogOrReport(options.Log, err);
    if (!log)
        return ExitFailure;
    // Messages come from the source's own thread as well as from this one.
    std::mutex said;
    const auto note = [&](const std::string& kind, const std::string& message) {
        {
            const std::lock_guard<std::mutex> lock(said);
            Report(err, message);
        }
        // The lock is released before the log is written, because the catch below takes the same
        // non-recursive mutex again. A note that cannot be logged is reported and the watch goes
        // on.
        try {
            log->Note({MillisecondsSinceEpoch(), options.Source, kind, message});
        } catch (const TWagonLogError& error) {
            const std::lock_guard<std::mutex> lock(said);
            Report(err, options.Log + ": " + error.what());
        }
    };
    // Until here a signal has its default effect, so loading can be interrupted at once.
    StopOnSignals();
    try {
        // Declared after the log, the mutex and note, the source is destroyed before them, also
        // when an exception leaves this block.
        const std::unique_ptr<TFrameSource> source = OpenFrameSource(options.Source, Stopping, note);
        note("started", options.Source + ": watching, wagons logged to " + options.Log);
        TWatchOptions watch;
        watch.Gap = options.Gap;
        watch.QuietFrames = options.Quiet;
        watch.Jobs = options.Jobs;
        const TWatchTally tally = WatchSource(*source, options.Source, *log, *reading, watch,
                                              [&](std::int64_t id, const TNewWagon& wagon) {
                                                  out << WagonLine(id, wagon) << '\n';
                                                  // Flushed for each wagon, so that a program reading
                                                  // through a pipe gets the line without waiting for a
                                                  // full buffer.
                                                  out.flush();
                                              });
        note("stopped", options.Source + ": " + std::to_string(tally.Wagons) + " wagons logged (" +
                            std::to_string(tally.Numbered) + " with a number) from " + std::to_string(tally.Frames) +
                            " frames, " + std::to_string(tally.BadFrames) + " of them bad" +
                            (Stopping ? "; stopped" : ""));
    } catch (const TFrameSourceError& error) {
        // A source failure goes to err alone; no "stopped" note is logged for it.
        Report(err, error.what());
        return ExitBadInput;
    } catch (const TWagonLogError& error) {
        Report(err, options.Log + ": " + error.what());
        return ExitFailure;
    }
    return ExitSuccess;
}
