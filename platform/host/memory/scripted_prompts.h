// Message boxes answered from a script, each box recorded as it was asked.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "cpl/host/prompts.h"

namespace platform::memory {

struct AskedBox {
    rdprobe::host::Window owner;
    std::string text;
    std::string caption;
    rdprobe::host::Buttons buttons;
    rdprobe::host::Icon icon;
};

class ScriptedPrompts : public rdprobe::host::Prompts {
  public:
    rdprobe::host::Answer MessageBox(rdprobe::host::Window owner, std::string_view text,
                                     std::string_view caption, rdprobe::host::Buttons buttons,
                                     rdprobe::host::Icon icon) override;

    // The next box gets `answer`; boxes beyond the script get the answer of a box that could
    // not be shown (Ok, Cancel or No).
    void Answer(rdprobe::host::Answer answer) { script_.push_back(answer); }
    const std::vector<AskedBox>& Asked() const { return asked_; }

  private:
    std::deque<rdprobe::host::Answer> script_;
    std::vector<AskedBox> asked_;
};

}  // namespace platform::memory
