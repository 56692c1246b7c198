// The simulated card-terminal library ctscrw95, held loaded and configured for a scenario while
// a run uses it.
#pragma once

#include <string>

#include "cpl/host/libraries.h"

namespace rdprobe_tool {

class SimulatedTerminal {
  public:
    explicit SimulatedTerminal(rdprobe::host::Libraries& libraries) : libraries_(libraries) {}
    ~SimulatedTerminal() {
        if (library_ != nullptr) libraries_.Release(library_);
    }
    SimulatedTerminal(const SimulatedTerminal&) = delete;
    SimulatedTerminal& operator=(const SimulatedTerminal&) = delete;

    // Loads the library and gives it `config` (TerminalConfigText); false when it cannot.
    bool Configure(const std::string& config) {
        std::uint32_t error = 0;
        library_ = libraries_.Load("ctscrw95", error);
        if (library_ == nullptr) return false;
        auto configure = reinterpret_cast<int (*)(const char*)>(
            libraries_.Symbol(library_, "CtSimConfigure", error));
        return configure != nullptr && configure(config.c_str()) == 1;
    }

  private:
    rdprobe::host::Libraries& libraries_;
    rdprobe::host::LibraryHandle library_ = nullptr;
};

}  // namespace rdprobe_tool
