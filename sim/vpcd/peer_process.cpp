/*
 * Starts the peer program with posix_spawn, checks on it with non-blocking waitpid calls, and ends
 * it in stages: a grace period, then SIGTERM, then SIGKILL with a blocking reap. Running records
 * the end once it has seen it, so later calls and End find the process gone without another
 * waitpid.
 */
#include "vpcd/peer_process.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

extern char** environ;

namespace oxl::sim::vpcd {
namespace {

constexpr int kLeaveByItselfMs = 1000;
constexpr int kAfterTermMs = 2000;

}  // namespace

std::unique_ptr<PeerProcess> PeerProcess::Start(const std::string& program, std::uint16_t port,
                                                std::string* error) {
    std::string port_text = std::to_string(port);
    // The port is the only argument; posix_spawn does not search PATH, so `program` must be a
    // path.
    std::vector<char*> argv{const_cast<char*>(program.c_str()), port_text.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // In the child, descriptor 1 becomes a copy of descriptor 2.
    posix_spawn_file_actions_adddup2(&actions, STDERR_FILENO, STDOUT_FILENO);
    // The host's descriptors stay with the host: inside pcscd, a peer that kept them would
    // hold pcscd's own pipes and other drivers' listening sockets open.
    int failed = posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    pid_t pid = 0;
    if (failed == 0) {
        // When the close-from action cannot be added, nothing is spawned and that error number is
        // reported.
        failed = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    }
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) {
        *error = "cannot start " + program + ": " + std::strerror(failed);
        return nullptr;
    }
    return std::unique_ptr<PeerProcess>(new PeerProcess(pid));
}

PeerProcess::~PeerProcess() {
    End();
}

bool PeerProcess::Running() {
    if (!running_) return false;
    int status = 0;
    const pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == 0) return true;
    running_ = false;
    if (done < 0) {
        // Someone else reaped it (a host process that collects every child).
        outcome_ = "has ended";
    } else if (WIFEXITED(status)) {
        outcome_ = "exited with status " + std::to_string(WEXITSTATUS(status));
    } else {
        outcome_ = "was ended by signal " + std::to_string(WTERMSIG(status));
    }
    return false;
}

bool PeerProcess::WaitFor(int milliseconds) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    // Checks every 10 ms, and returns true at once when the end has already been seen.
    while (Running()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

void PeerProcess::End() {
    if (WaitFor(kLeaveByItselfMs)) return;
    // SIGTERM is sent only after a second of waiting and SIGKILL after two more, so End, and with
    // it the destructor, can take about three seconds.
    kill(pid_, SIGTERM);
    if (WaitFor(kAfterTermMs)) return;
    kill(pid_, SIGKILL);
    int status = 0;
    // A blocking reap, repeated only when a signal interrupts it.
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    running_ = false;
    outcome_ = "was killed";
}

}  // namespace oxl::sim::vpcd
