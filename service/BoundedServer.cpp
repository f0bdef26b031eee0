#include "BoundedServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

namespace {

using TClock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Answers on this thread's connection that leave a body unread (TBoundedServer::CloseAfterAnswer).
thread_local bool CloseAfterThisAnswer = false;

// A connection's socket as the server reads and writes it, within the limits.
class TBoundedStream final : public httplib::Stream {
public:
    TBoundedStream(socket_t socket, const TConnectionLimits& limits) : socket_(socket), limits_(limits) {}

    // Waits up to `idle` for a request, looking every tenth of a second whether the
    // server is stopping; false when none comes.
    template <typename TStopping>
    bool WaitForRequest(milliseconds idle, const TStopping& stopping)
    {
        const TClock::time_point end = TClock::now() + idle;
        while (begin_ == end_ && !stopping()) {
            const milliseconds left = std::chrono::duration_cast<milliseconds>(end - TClock::now());
            if (left <= milliseconds(0))
                return false;
            if (Wait(POLLIN, std::min(left, milliseconds(100))))
                return true;
        }
        return begin_ != end_;
    }

    void StartRequest()
    {
        const TClock::time_point now = TClock::now();
        headDeadline_ = now + limits_.ReadTimeout;
        requestDeadline_ = now + limits_.RequestTimeout;
        inHead_ = true;
        headBytes_ = 0;
        bodyBytes_ = 0;
        lastBytes_ = 0;
    }

    // What is left of a refused request's body, read and dropped for a moment, so that
    // closing the connection does not reset it before the client has read the answer.
    void DropUnreadBody()
    {
        ::shutdown(socket_, SHUT_WR);
        char buffer[4096];
        const TClock::time_point end = TClock::now() + milliseconds(1000);
        for (std::size_t dropped = 0; dropped < (1u << 20) && TClock::now() < end; dropped += sizeof buffer)
            if (!Wait(POLLIN, milliseconds(100)) || ::recv(socket_, buffer, sizeof buffer, 0) <= 0)
                break;
    }

    bool is_readable() const override { return begin_ != end_ || Wait(POLLIN, ReadWait()); }
    bool is_writable() const override { return Wait(POLLOUT, limits_.WriteTimeout); }

    ssize_t read(char* ptr, std::size_t size) override
    {
        if (begin_ == end_) {
            const milliseconds wait = ReadWait();
            if (wait <= milliseconds(0) || !Wait(POLLIN, wait))
                return -1;
            const ssize_t got = ::recv(socket_, buffer_, sizeof buffer_, 0);
            if (got <= 0)
                return got;
            begin_ = 0;
            end_ = static_cast<std::size_t>(got);
        }
        const std::size_t count = std::min(size, end_ - begin_);
        for (std::size_t i = 0; i < count; ++i)
            if (!Charge(static_cast<unsigned char>(buffer_[begin_ + i])))
                return -1;
        std::copy(buffer_ + begin_, buffer_ + begin_ + count, ptr);
        begin_ += count;
        return static_cast<ssize_t>(count);
    }

    ssize_t write(const char* ptr, std::size_t size) override
    {
        if (!Wait(POLLOUT, limits_.WriteTimeout))
            return -1;
        return ::send(socket_, ptr, size, MSG_NOSIGNAL);
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override { Address(::getpeername, ip, port); }
    void get_local_ip_and_port(std::string& ip, int& port) const override { Address(::getsockname, ip, port); }
    socket_t socket() const override { return socket_; }

private:
    bool Wait(short events, milliseconds timeout) const
    {
        pollfd watched{socket_, events, 0};
        int ready = 0;
        do
            ready = ::poll(&watched, 1, static_cast<int>(std::max<milliseconds::rep>(timeout.count(), 0)));
        while (ready < 0 && errno == EINTR);
        return ready > 0;
    }

    // How long a read may wait: the read timeout, within the head's and the request's deadlines.
    milliseconds ReadWait() const
    {
        const TClock::time_point deadline = inHead_ ? std::min(headDeadline_, requestDeadline_) : requestDeadline_;
        const auto left = std::chrono::duration_cast<milliseconds>(deadline - TClock::now());
        return std::min(left, limits_.ReadTimeout);
    }

    // Counts a byte against the head's limit until the blank line that ends the head,
    // then against the body's; false past either.
    bool Charge(unsigned char byte)
    {
        if (!inHead_)
            return ++bodyBytes_ <= limits_.BodyBytes;
        lastBytes_ = (lastBytes_ << 8) | byte;
        inHead_ = (lastBytes_ & 0xffff) != 0x0a0a && lastBytes_ != 0x0d0a0d0a;
        return ++headBytes_ <= limits_.HeadBytes;
    }

    template <typename TLookUp>
    void Address(TLookUp lookUp, std::string& ip, int& port) const
    {
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        char text[INET6_ADDRSTRLEN] = "";
        port = 0;
        if (lookUp(socket_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        if (address.ss_family == AF_INET) {
            const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
            inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
            port = ntohs(v4.sin_port);
        } else if (address.ss_family == AF_INET6) {
            const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
            inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
            port = ntohs(v6.sin6_port);
        }
        ip = text;
    }

    const socket_t socket_;
    const TConnectionLimits& limits_;
    char buffer_[4096];
    std::size_t begin_ = 0, end_ = 0;  // what of buffer_ is read but not yet taken
    TClock::time_point headDeadline_, requestDeadline_;
    bool inHead_ = true;
    std::size_t headBytes_ = 0, bodyBytes_ = 0;
    std::uint32_t lastBytes_ = 0;  // the head's last four bytes, the latest lowest
};

} // namespace

int TBoundedServer::Bind(const std::string& host, int port)
{
    constexpr int Backlog = 512;
    const int bound = port == 0 ? bind_to_any_port(host) : (bind_to_port(host, port) ? port : -1);
    if (bound >= 0)
        ::listen(svr_sock_, Backlog);  // on a listening socket, sets its queue's length anew
    return bound;
}

void TBoundedServer::StopListening()
{
    const socket_t listening = svr_sock_.exchange(INVALID_SOCKET);
    if (listening != INVALID_SOCKET) {
        ::shutdown(listening, SHUT_RDWR);  // wakes the accept that waits on it
        ::close(listening);
    }
}

void TBoundedServer::CloseAfterAnswer()
{
    CloseAfterThisAnswer = true;
}

bool TBoundedServer::process_and_close_socket(socket_t socket)
{
    TBoundedStream stream(socket, limits_);
    const auto stopping = [this] { return svr_sock_ == INVALID_SOCKET; };
    const milliseconds idle = std::chrono::seconds(keep_alive_timeout_sec_);
    bool answered = true;
    for (std::size_t left = keep_alive_max_count_; answered && left > 0; --left) {
        if (!stream.WaitForRequest(idle, stopping))
            break;
        stream.StartRequest();
        CloseAfterThisAnswer = false;
        bool closedByClient = false;
        answered = process_request(stream, left == 1, closedByClient, nullptr);
        if (CloseAfterThisAnswer) {
            stream.DropUnreadBody();
            break;
        }
        if (closedByClient)
            break;
    }
    ::shutdown(socket, SHUT_RDWR);
    ::close(socket);
    return answered;
}
