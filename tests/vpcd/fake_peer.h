// A vpcd client in a thread of the test, standing in for vicc: it connects to the card's port,
// records every message and writes whatever `answer` says, also bytes that are no proper frame.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "vpcd/frame.h"
#include "vpcd/frame_connection.h"

namespace oxl::sim::vpcd::testing_support {

using Bytes = std::vector<std::uint8_t>;

// A port nobody listens on right now.
inline std::uint16_t FreePort() {
    std::string error;
    return LoopbackListener::Open(0, &error)->Port();
}

inline Bytes Framed(const Bytes& body) {
    return *EncodeFrame(body);
}

class FakePeer {
  public:
    // What to do about a message: raw bytes to write back (none for a control), and whether
    // to hang up after them.
    struct Reply {
        Bytes bytes;
        bool hang_up = false;
    };
    using Answer = std::function<Reply(const Bytes& message)>;

    FakePeer(std::uint16_t port, Answer answer)
        : thread_([this, port, answer] { Run(port, answer); }) {}
    ~FakePeer() { thread_.join(); }

    // Answers each command APDU with `response` and takes controls silently.
    static Answer Replying(Bytes response) {
        return [response](const Bytes& message) {
            return Reply{message.size() == 1 ? Bytes{} : Framed(response)};
        };
    }

    std::vector<Bytes> Received() const {
        std::lock_guard lock(mutex_);
        return received_;
    }

  private:
    void Run(std::uint16_t port, const Answer& answer) {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                close(fd);
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        FrameReader reader;
        std::uint8_t chunk[4096];
        for (;;) {
            const ssize_t n = recv(fd, chunk, sizeof chunk, 0);
            if (n <= 0) break;
            reader.Feed(std::span(chunk, static_cast<std::size_t>(n)));
            bool hang_up = false;
            while (auto message = reader.Next()) {
                {
                    std::lock_guard lock(mutex_);
                    received_.push_back(*message);
                }
                const Reply reply = answer(*message);
                if (!reply.bytes.empty()) {
                    send(fd, reply.bytes.data(), reply.bytes.size(), MSG_NOSIGNAL);
                }
                if (reply.hang_up) {
                    hang_up = true;
                    break;
                }
            }
            if (hang_up) break;
        }
        close(fd);
    }

    mutable std::mutex mutex_;
    std::vector<Bytes> received_;
    std::thread thread_;
};

}  // namespace oxl::sim::vpcd::testing_support
