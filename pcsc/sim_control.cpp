/*
 * Runs a thread that reads lines from the control FIFO and hands each one to the reader model's
 * script runner, with any missing event times filled in as @0. Start makes or checks the FIFO,
 * opens it and a wake pipe, then starts the thread. The destructor writes to the wake pipe, joins
 * the thread and only then closes the descriptors, since the thread polls them until it returns.
 */
#include "pcsc/sim_control.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "oxlet3/reader.h"
#include "oxlet3/script.h"
#include "pcsc/handler_log.h"

namespace {

// "remove,insert:t0@1" -> "remove@0,insert:t0@1": the script form with the times filled in.
std::string WithTimes(const std::string& line) {
    std::string script;
    size_t start = 0;
    for (;;) {
        size_t comma = line.find(',', start);
        // On the last event, comma is npos, so comma - start is a huge count that substr clamps to
        // the rest of the line.
        std::string event = line.substr(start, comma - start);
        if (!script.empty()) script += ',';
        // An event keeps its own time when it has an '@' and gets "@0" otherwise.
        script += event.find('@') == std::string::npos ? event + "@0" : event;
        if (comma == std::string::npos) return script;
        start = comma + 1;
    }
}

std::string Trimmed(const std::string& text) {
    size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return {};
    size_t last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

}  // namespace

std::unique_ptr<SimControl> SimControl::Start(const std::string& path,
                                              oxl::sim::Oxlet3Reader* model, std::string* error) {
    std::unique_ptr<SimControl> control(new SimControl);
    control->path_ = path;
    control->model_ = model;
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) {
        if (mkfifo(path.c_str(), 0600) != 0) {
            *error = "cannot make the control FIFO " + path + ": " + std::strerror(errno);
            return nullptr;
        }
        // made_ is set only here, so the destructor unlinks only a FIFO this call created. It does
        // so even when the open below fails and the half-built control is destroyed.
        control->made_ = true;
    } else if (!S_ISFIFO(info.st_mode)) {
        *error = "the control path " + path + " is not a FIFO";
        return nullptr;
    }
    // Read-write keeps a writer on the FIFO itself, so the open does not wait for one and reads
    // see no end of file when outside writers close. Non-blocking makes a read of an empty FIFO
    // return at once.
    control->fifo_ = open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (control->fifo_ < 0 || pipe2(control->wake_, O_CLOEXEC) != 0) {
        *error = "cannot open the control FIFO " + path + ": " + std::strerror(errno);
        return nullptr;
    }
    // The thread gets a raw pointer: the object stays at that address when the unique_ptr is moved
    // out, and the destructor joins the thread before any member goes.
    control->thread_ = std::thread([raw = control.get()] { raw->Run(); });
    return control;
}

SimControl::~SimControl() {
    if (thread_.joinable()) {
        char byte = 0;
        // Retries only when the write is interrupted; the byte makes wake_[0] readable, which ends
        // Run's poll.
        while (write(wake_[1], &byte, 1) < 0 && errno == EINTR) {
        }
        thread_.join();
    }
    for (int fd : {fifo_, wake_[0], wake_[1]}) {
        if (fd >= 0) close(fd);
    }
    if (made_) unlink(path_.c_str());
}

bool SimControl::Apply(const std::string& line, oxl::sim::Oxlet3Reader* model) {
    std::string error;
    auto script = oxl::sim::ParseScript(WithTimes(line), &error);
    if (!script || script->empty()) {
        HandlerLog("control: ignored \"%s\": %s", line.c_str(),
                   script ? "no event" : error.c_str());
        return false;
    }
    model->RunScript(*script);
    return true;
}

void SimControl::Run() {
    std::string pending;
    for (;;) {
        pollfd fds[2] = {{wake_[0], POLLIN, 0}, {fifo_, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            HandlerLog("control: poll failed: %s", std::strerror(errno));
            return;
        }
        // The wake pipe is checked first, so a stop wins over data still waiting in the FIFO.
        if (fds[0].revents != 0) return;
        char buffer[256];
        ssize_t count = read(fifo_, buffer, sizeof buffer);
        // With O_NONBLOCK, a read that finds nothing fails with EAGAIN, and the loop simply polls
        // again.
        if (count <= 0) continue;
        pending.append(buffer, static_cast<size_t>(count));
        // Takes every complete line and leaves a trailing part without '\n' in pending for the
        // next read: "rem" and then "ove\n" apply "remove".
        for (size_t newline; (newline = pending.find('\n')) != std::string::npos;) {
            std::string line = Trimmed(pending.substr(0, newline));
            pending.erase(0, newline + 1);
            if (!line.empty()) Apply(line, model_);
        }
        // A writer that never ends its line must not grow the buffer without bound.
        if (pending.size() > 4096) {
            HandlerLog("control: dropped %zu bytes without an end of line", pending.size());
            pending.clear();
        }
    }
}
