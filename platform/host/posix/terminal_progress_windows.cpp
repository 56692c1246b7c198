/*
 * Shows progress windows as text lines on the output stream, with the kind chosen by the style
 * given at construction. A kept line writes "caption: text" at once and again for each new title.
 * A progress line redraws one line in place, erases it when destroyed, and writes nothing at all
 * when not interactive.
 */
#include "platform/host/posix/terminal_progress_windows.h"

#include <string>

namespace platform::posix {
namespace host = rdprobe::host;

namespace {

// A line that stays: written at creation and again at each new title.
class KeptLine : public host::ProgressWindow {
  public:
    KeptLine(std::ostream& out, std::string caption, std::string text)
        : out_(out), text_(std::move(text)) {
        // Writes the first line. The caption itself is never stored, because each title is only
        // written out.
        SetTitle(caption);
    }
    void SetTitle(std::string_view title) override {
        out_ << title << ": " << text_ << "\n";
        out_.flush();
    }

  private:
    std::ostream& out_;
    std::string text_;
};

class ProgressLine : public host::ProgressWindow {
  public:
    ProgressLine(std::ostream& out, bool interactive, std::string caption, std::string text)
        : out_(out),
          interactive_(interactive),
          caption_(std::move(caption)),
          text_(std::move(text)) {
        Draw();
    }
    // Erases the line drawn last, so the next output starts on a clean line instead of after the
    // old progress text.
    ~ProgressLine() override {
        if (!interactive_) return;
        out_ << "\r\033[K";
        out_.flush();
    }

    void SetTitle(std::string_view title) override {
        caption_ = title;
        Draw();
    }

  private:
    void Draw() {
        if (!interactive_) return;
        out_ << "\r\033[K" << caption_ << ": " << text_;
        out_.flush();
    }

    std::ostream& out_;
    bool interactive_;
    std::string caption_;
    std::string text_;
};

}  // namespace

std::unique_ptr<host::ProgressWindow> TerminalProgressWindows::Create(
    const host::ProgressWindowSpec& spec) {
    // The Kept style ignores interactive, so it writes even when the stream is not a terminal.
    if (style_ == Style::Kept) return std::make_unique<KeptLine>(out_, spec.caption, spec.text);
    return std::make_unique<ProgressLine>(out_, interactive_, spec.caption, spec.text);
}

}  // namespace platform::posix
