#pragma once
// A program the card model starts to be its vpcd peer (scripts/run-vicc, which runs vicc), and
// ends again: `program PORT`, with the caller's environment, standard input and standard error,
// so the peer's own messages reach the user; its standard output goes to standard error too,
// so that it never mixes with the data a tool prints (vicc prints debugging lines there). No
// other descriptor of the caller reaches the peer.
//
// Ending: the peer usually leaves by itself once its connection closes; End (and the
// destructor) waits briefly for that, then sends SIGTERM and at last SIGKILL to that one
// process id, and reaps it. Used by one thread at a time.
#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>

namespace oxl::sim::vpcd {

class PeerProcess {
  public:
    // Null with *error when the program cannot be started.
    static std::unique_ptr<PeerProcess> Start(const std::string& program, std::uint16_t port,
                                              std::string* error);
    ~PeerProcess();
    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;

    // False once the process has exited (it is then reaped).
    bool Running();
    // How it ended, for messages: "exited with status N" or "was ended by signal N".
    std::string Outcome() const { return outcome_; }
    void End();

  private:
    explicit PeerProcess(pid_t pid) : pid_(pid) {}
    bool WaitFor(int milliseconds);

    pid_t pid_;
    bool running_ = true;
    std::string outcome_ = "is still running";
};

}  // namespace oxl::sim::vpcd
