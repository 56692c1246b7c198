// The control FIFO of a simulated reader inside pcscd (DEVICENAME option control=PATH): tests
// and demos insert and remove cards and unplug the reader there by writing lines to it, since
// the reader model lives in pcscd's process. Each line is a reader script of
// sim/oxlet3/script.h in which an event without a time happens at once: "insert:t0",
// "remove", "unplug", "insert@0.5,remove@1.5". A line that does not parse is logged and
// ignored.
//
// Owns the FIFO's descriptor and a thread that reads it. The FIFO is made (mode 0600) when
// the path does not exist and removed at the end when it was made here; a path that exists
// and is not a FIFO is refused. Opened read-write, so writers may come and go without an end
// of file. The model must outlive the SimControl.
#pragma once

#include <memory>
#include <string>
#include <thread>

namespace oxl::sim {
class Oxlet3Reader;
}

class SimControl {
  public:
    // Null with *error when the FIFO cannot be made or opened.
    static std::unique_ptr<SimControl> Start(const std::string& path, oxl::sim::Oxlet3Reader* model,
                                             std::string* error);
    // Stops the thread and closes (and removes, if made here) the FIFO.
    ~SimControl();
    SimControl(const SimControl&) = delete;
    SimControl& operator=(const SimControl&) = delete;

    // Applies one line as the thread does; false (and a log line) when it does not parse.
    static bool Apply(const std::string& line, oxl::sim::Oxlet3Reader* model);

  private:
    SimControl() = default;
    void Run();

    std::string path_;
    bool made_ = false;
    oxl::sim::Oxlet3Reader* model_ = nullptr;
    int fifo_ = -1;
    int wake_[2] = {-1, -1};  // a byte on wake_[1] ends the thread
    std::thread thread_;
};
