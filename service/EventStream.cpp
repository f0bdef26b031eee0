#include "EventStream.h"

#include <string>
#include <thread>

#include "WagonJson.h"

namespace {

using TClock = std::chrono::steady_clock;

// Changes read from the log at a time: a stream resuming far behind catches up page by page.
constexpr std::size_t ChangesPage = 100;

std::string WagonEvent(const TLoggedWagon& wagon)
{
    return "id: " + std::to_string(wagon.Revision) + "\nevent: wagon\ndata: " + JsonText(WagonJson(wagon)) + "\n\n";
}

// Lines starting with ':' are comments, which the browser ignores but which keep the
// connection busy. A comment's text must not break the line.
std::string Comment(std::string text)
{
    for (char& c : text)
        if (c == '\n' || c == '\r')
            c = ' ';
    return ": " + text + "\n\n";
}

struct TStreamState {
    std::int64_t Revision = 0;  // the latest change sent
    bool Started = false;
    TClock::time_point LastWrite = TClock::now();
};

} // namespace

TStreamSlots::TStreamSlots(std::size_t limit)
    : limit_(limit), taken_(std::make_shared<std::atomic<std::size_t>>(0))
{
}

std::shared_ptr<void> TStreamSlots::TryTake()
{
    std::size_t taken = taken_->load();
    do {
        if (taken >= limit_)
            return nullptr;
    } while (!taken_->compare_exchange_weak(taken, taken + 1));
    // The slot keeps the counter alive: a stream may outlive the slots' owner by a poll.
    const std::shared_ptr<std::atomic<std::size_t>> counter = taken_;
    return std::shared_ptr<void>(counter.get(), [counter](void*) { --*counter; });
}

void StreamChanges(httplib::Response& response, TWagonLog& log, std::int64_t after, TStreamTiming timing,
                   std::shared_ptr<void> slot)
{
    auto state = std::make_shared<TStreamState>();
    state->Revision = after;
    // Served as plain text/event-stream: the only text type the server leaves uncompressed,
    // and a compressor would hold events back until its buffer fills. Events are UTF-8.
    response.set_chunked_content_provider(
        "text/event-stream", [&log, timing, state, slot](std::size_t, httplib::DataSink& sink) {
            std::string text;
            if (!state->Started) {
                // The retry field: how soon the browser reconnects after losing the stream.
                text = "retry: 2000\n" + Comment("railnum wagons after revision " + std::to_string(state->Revision));
                state->Started = true;
            } else {
                // The server asks again as soon as this returns: the wait between polls is here.
                std::this_thread::sleep_for(timing.Poll);
            }
            try {
                for (;;) {
                    const std::vector<TLoggedWagon> changes = log.Changes(state->Revision, ChangesPage);
                    for (const TLoggedWagon& wagon : changes) {
                        text += WagonEvent(wagon);
                        state->Revision = wagon.Revision;
                    }
                    if (changes.size() < ChangesPage)
                        break;
                    if (!sink.write(text.data(), text.size()))
                        return false;
                    text.clear();
                }
            } catch (const std::exception& error) {
                // The browser reconnects where it stopped, by the last id it saw.
                text += Comment(std::string("the log cannot be read: ") + error.what());
                sink.write(text.data(), text.size());
                sink.done();
                return true;
            }
            const TClock::time_point now = TClock::now();
            if (text.empty() && now - state->LastWrite >= timing.Heartbeat)
                text = Comment("still here");
            if (text.empty())
                return sink.is_writable();
            state->LastWrite = now;
            return sink.write(text.data(), text.size());
        });
}
