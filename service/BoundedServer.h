#pragma once

// The HTTP server with bounds on what one connection may make it hold. cpp-httplib 0.11
// reads a request line or a header line whole before it checks its length, and waits
// for each piece of a request with no limit on the whole: a client could make it buffer
// an endless line, or hold a thread for ever by sending a byte now and then. Here every
// connection reads through a stream that caps a request's head and body and gives the
// head a deadline.

#include <chrono>
#include <cstddef>
#include <string>

#include <httplib.h>

struct TConnectionLimits {
    std::size_t HeadBytes = 64 << 10;         // a request's line and headers together
    std::size_t BodyBytes = 0;                // a request's body as sent, chunk framing included
    std::chrono::milliseconds ReadTimeout{5000};   // silence while a request is coming; also the
                                                   // time its whole head may take
    std::chrono::milliseconds WriteTimeout{5000};  // a client taking none of the answer
    std::chrono::milliseconds RequestTimeout{60000};  // a whole request, its body included
};

class TBoundedServer final : public httplib::Server {
public:
    explicit TBoundedServer(const TConnectionLimits& limits) : limits_(limits) {}

    // Binds the address as bind_to_port (port 0: bind_to_any_port) and widens the queue
    // of connections waiting to be accepted: cpp-httplib's 5 makes clients that connect
    // together wait a second for the kernel to retry. The port, or -1.
    int Bind(const std::string& host, int port);

    // Makes listening end, or not begin: cpp-httplib's stop() does nothing until the
    // server has begun to listen, so a stop just before would be lost.
    void StopListening();

    // From a handler or the pre-routing handler: the connection is closed once this
    // answer is written, since the rest of the request's body is left unread.
    static void CloseAfterAnswer();

private:
    bool process_and_close_socket(socket_t socket) override;

    const TConnectionLimits limits_;
};
