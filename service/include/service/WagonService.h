#pragma once

// The HTTP service over the wagon log: the live page, the wagons as JSON and CSV, their
// crops, a stream of wagons as they are logged or corrected, corrections by operators
// who hold the token, and the frame reader on a posted frame.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

class TWagonLog;

struct TServeOptions {
    std::string Host = "127.0.0.1";  // loopback unless told otherwise
    int Port = 8080;                 // 0 picks a free port
    std::string Token;               // what corrections must bear; empty: corrections are off

    std::size_t FrameBodyLimit = 32 << 20;  // bytes of a frame posted to /api/read
    std::size_t BodyLimit = 64 << 10;       // bytes of any other request's body
    // A request's line and headers together. Each line is also held to cpp-httplib's
    // compile-time limits: 8192 bytes for the request line, 8192 for a header line.
    std::size_t HeadLimit = 64 << 10;
    std::chrono::seconds ReadTimeout{5};    // a client silent this long while sending is cut off;
                                            // also the time a request's line and headers may take
    std::chrono::seconds RequestTimeout{60};  // a whole request, a frame's upload included
    std::chrono::seconds WriteTimeout{5};   // a client that takes nothing this long is cut off
    std::size_t Threads = 144;              // requests answered at once, event streams included
    std::size_t MaxEventStreams = 32;       // open event streams; more are refused (503)
    std::size_t KeepAliveRequests = 100;    // requests on one connection
    std::chrono::seconds KeepAliveTimeout{5};  // an idle connection is closed after this
    std::chrono::milliseconds EventPoll{200};  // how often each stream asks the log for changes
    std::chrono::milliseconds Heartbeat{15000};  // a comment on a quiet stream, so that proxies keep it
};

// What POST /api/read answers: a status and a JSON object.
struct TFrameReadReply {
    int Status = 200;
    std::string Json;
};

// Reads the frame in a request's body (PNG or JPEG bytes). Called from several threads at once.
using TFrameReader = std::function<TFrameReadReply(const std::string& body)>;

class TWagonService {
public:
    TWagonService(TWagonLog& log, TFrameReader reader, TServeOptions options);
    ~TWagonService();
    TWagonService(const TWagonService&) = delete;
    TWagonService& operator=(const TWagonService&) = delete;

    // Binds the address; throws std::runtime_error naming it when it cannot be bound.
    void Bind();
    // The bound port; after Bind.
    int Port() const;
    // Answers requests until Stop; binds first if Bind was not called.
    void Run();
    // Makes Run return: from another thread, or a signal handler's helper thread.
    void Stop();

private:
    class TImpl;
    std::unique_ptr<TImpl> impl_;
};
