#pragma once
// TCP connections that carry vpcd frames (frame.h), and the loopback listener the vpcd side
// waits on. Both sides use them: the card model plays vpcd and listens; the stub card connects
// as vicc does.
//
// Every frame leaves in one write with TCP_NODELAY set: a length sent apart from its body
// would wait for the peer's delayed acknowledgement. Peers that do send them apart (Debian's
// vpcd driver does) get the part of a frame that came acknowledged at once, so the rest does
// not wait either. Waits are bounded by the time-outs given
// (real time) and fail with a message; nothing here raises signals (no SIGPIPE) or throws.
//
// Threads: an object is used by one thread at a time; distinct objects are independent.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "vpcd/frame.h"

namespace oxl::sim::vpcd {

using Milliseconds = std::chrono::milliseconds;

enum class ReceiveStatus : std::uint8_t {
    Frame,     // a whole frame arrived
    Closed,    // the peer closed the connection (between frames or within one)
    TimedOut,  // no whole frame within the time-out
    Failed,    // the socket failed
};

class FrameConnection {
  public:
    // Takes ownership of a connected stream socket and sets TCP_NODELAY on it.
    explicit FrameConnection(int fd);
    ~FrameConnection();
    FrameConnection(const FrameConnection&) = delete;
    FrameConnection& operator=(const FrameConnection&) = delete;

    // Connects to host:port, trying again while the connection is refused (the server may not
    // listen yet) until `timeout` has passed. Null with *error when that fails.
    static std::unique_ptr<FrameConnection> Connect(const std::string& host, std::uint16_t port,
                                                    Milliseconds timeout, std::string* error);

    // Sends one frame. False with *error when the body does not fit a frame or the write fails.
    bool Send(std::span<const std::uint8_t> body, std::string* error);
    // Waits at most `timeout` for the next frame; a negative time-out waits as long as it takes.
    ReceiveStatus Receive(std::vector<std::uint8_t>* body, Milliseconds timeout,
                          std::string* error);

  private:
    int fd_;
    FrameReader reader_;
};

class LoopbackListener {
  public:
    // Listens on 127.0.0.1:port (0: a free port the system picks). Null with *error on failure.
    static std::unique_ptr<LoopbackListener> Open(std::uint16_t port, std::string* error);
    ~LoopbackListener();
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;

    std::uint16_t Port() const { return port_; }

    // Waits up to `timeout` (0: only a client already waiting) for the next client. While it
    // waits it asks `keep_waiting` every 50 ms and gives up when that says no (for instance when
    // the peer it started has exited). Null with *error when no client came.
    std::unique_ptr<FrameConnection> Accept(Milliseconds timeout,
                                            const std::function<bool()>& keep_waiting,
                                            std::string* error);

  private:
    LoopbackListener(int fd, std::uint16_t port) : fd_(fd), port_(port) {}

    int fd_;
    std::uint16_t port_;
};

}  // namespace oxl::sim::vpcd
