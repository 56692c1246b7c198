/*
 * Carries frames over TCP sockets, with poll-based waits bounded by real time. Connect, or
 * LoopbackListener::Open followed by Accept, yields a FrameConnection that owns the socket. Send
 * writes a whole encoded frame. Receive feeds received chunks to the connection's FrameReader
 * until a body comes out, so bytes of a following frame stay buffered for the next call.
 */
#include "vpcd/frame_connection.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <thread>

namespace oxl::sim::vpcd {
namespace {

using Clock = std::chrono::steady_clock;

constexpr Milliseconds kRetryInterval{50};

std::string SystemError(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

// Time left until `deadline`, for poll(): -1 waits without end, 0 only looks.
int PollTimeout(Clock::time_point deadline, bool unbounded) {
    if (unbounded) return -1;
    // Rounded up, so 0.3 ms left waits 1 ms instead of returning at once and spinning; a deadline
    // already past gives 0.
    const auto left = std::chrono::ceil<Milliseconds>(deadline - Clock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(left);
}

}  // namespace

FrameConnection::FrameConnection(int fd) : fd_(fd) {
    const int on = 1;
    setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

FrameConnection::~FrameConnection() {
    close(fd_);
}

std::unique_ptr<FrameConnection> FrameConnection::Connect(const std::string& host,
                                                          std::uint16_t port, Milliseconds timeout,
                                                          std::string* error) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    const int lookup = getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
    if (lookup != 0) {
        *error = "cannot resolve " + host + ": " + gai_strerror(lookup);
        return nullptr;
    }
    // The deadline counts from after the name lookup, so the time spent resolving is not part of
    // the time-out.
    const auto deadline = Clock::now() + timeout;
    std::string last = "no address for " + host;
    for (;;) {
        for (addrinfo* a = found; a != nullptr; a = a->ai_next) {
            const int fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
            if (fd < 0) {
                last = SystemError("socket");
                continue;
            }
            // Any failure of an address, not only a refusal, moves on to the next address; `last`
            // keeps the message of the most recent failure for the caller.
            if (connect(fd, a->ai_addr, a->ai_addrlen) == 0) {
                freeaddrinfo(found);
                return std::make_unique<FrameConnection>(fd);
            }
            last = SystemError("connecting to " + host + ":" + service);
            close(fd);
        }
        // Another round starts only when one more pause still ends before the deadline, so a zero
        // time-out makes exactly one round.
        if (Clock::now() + kRetryInterval > deadline) break;
        std::this_thread::sleep_for(kRetryInterval);
    }
    freeaddrinfo(found);
    *error = last;
    return nullptr;
}

bool FrameConnection::Send(std::span<const std::uint8_t> body, std::string* error) {
    const auto frame = EncodeFrame(body);
    if (!frame) {
        *error = "a message of " + std::to_string(body.size()) + " bytes does not fit a frame";
        return false;
    }
    std::size_t sent = 0;
    while (sent < frame->size()) {
        // MSG_NOSIGNAL turns a closed peer into an error return instead of SIGPIPE. After a
        // partial send the loop sends the rest, and a zero return counts as failure so the loop
        // cannot spin.
        const ssize_t n = send(fd_, frame->data() + sent, frame->size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            *error = SystemError("sending");
            return false;
        }
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

ReceiveStatus FrameConnection::Receive(std::vector<std::uint8_t>* body, Milliseconds timeout,
                                       std::string* error) {
    // A negative time-out means no limit; the deadline is still computed but then unused.
    const bool unbounded = timeout.count() < 0;
    const auto deadline = Clock::now() + timeout;
    std::array<std::uint8_t, 4096> chunk;
    for (;;) {
        // Frames already buffered from an earlier chunk are handed out before any wait, so one
        // recv that carries two frames serves two calls.
        if (auto frame = reader_.Next()) {
            *body = std::move(*frame);
            return ReceiveStatus::Frame;
        }
        pollfd p{fd_, POLLIN, 0};
        const int ready = poll(&p, 1, PollTimeout(deadline, unbounded));
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) {
            *error = SystemError("waiting for the peer");
            return ReceiveStatus::Failed;
        }
        if (ready == 0) {
            *error = "no answer within " + std::to_string(timeout.count()) + " ms";
            return ReceiveStatus::TimedOut;
        }
        const ssize_t n = recv(fd_, chunk.data(), chunk.size(), 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            *error = SystemError("receiving");
            return ReceiveStatus::Failed;
        }
        // The status is Closed whether or not the peer closed within a frame; only the message
        // differs.
        if (n == 0) {
            *error = reader_.Pending() == 0 ? "the peer closed the connection"
                                            : "the peer closed the connection within a frame";
            return ReceiveStatus::Closed;
        }
        reader_.Feed(std::span(chunk.data(), static_cast<std::size_t>(n)));
        if (reader_.Pending() > 0) {
            // Part of a frame: acknowledge it now. A peer that wrote the length apart from the
            // body, with Nagle's algorithm on, holds the body until this acknowledgement, which
            // the kernel would otherwise delay by some 40 ms.
            const int on = 1;
            // Linux does not keep TCP_QUICKACK set, so it is set again after every read that
            // leaves part of a frame.
            setsockopt(fd_, IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
        }
    }
}

std::unique_ptr<LoopbackListener> LoopbackListener::Open(std::uint16_t port, std::string* error) {
    // The listener is non-blocking so that accept4 returns EAGAIN instead of hanging when a client
    // that poll reported has gone before the accept.
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        *error = SystemError("socket");
        return nullptr;
    }
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    socklen_t length = sizeof address;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(fd, 4) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        *error = SystemError("listening on 127.0.0.1:" + std::to_string(port));
        close(fd);
        return nullptr;
    }
    return std::unique_ptr<LoopbackListener>(new LoopbackListener(fd, ntohs(address.sin_port)));
}

LoopbackListener::~LoopbackListener() {
    close(fd_);
}

std::unique_ptr<FrameConnection> LoopbackListener::Accept(Milliseconds timeout,
                                                          const std::function<bool()>& keep_waiting,
                                                          std::string* error) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        // Each poll lasts at most one retry interval (50 ms), so keep_waiting is asked between
        // slices. With a zero time-out the slice is zero, and the listener is checked only once.
        const auto slice = std::min(Clock::now() + kRetryInterval, deadline);
        pollfd p{fd_, POLLIN, 0};
        const int ready = poll(&p, 1, PollTimeout(slice, false));
        if (ready < 0 && errno != EINTR) {
            *error = SystemError("waiting for a client");
            return nullptr;
        }
        if (ready > 0) {
            // The accepted socket gets only SOCK_CLOEXEC; on Linux it does not inherit the
            // listener's non-blocking mode, so the connection's calls block within their polls.
            const int client = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0) return std::make_unique<FrameConnection>(client);
            // EINTR, ECONNABORTED and EAGAIN mean the call was interrupted or the client went
            // away, so the loop waits again.
            if (errno != EINTR && errno != ECONNABORTED && errno != EAGAIN) {
                *error = SystemError("accepting a client");
                return nullptr;
            }
        }
        if (Clock::now() >= deadline) {
            const std::string where = "127.0.0.1:" + std::to_string(port_);
            *error = timeout.count() == 0 ? "no client is waiting on " + where
                                          : "no client connected to " + where + " within " +
                                                std::to_string(timeout.count()) + " ms";
            return nullptr;
        }
        // An empty keep_waiting never stops the wait early.
        if (keep_waiting && !keep_waiting()) {
            *error = "gave up waiting for a client on 127.0.0.1:" + std::to_string(port_);
            return nullptr;
        }
    }
}

}  // namespace oxl::sim::vpcd
