// A person at a terminal runs rdprobe on the demo readers as Windows NT 4: answers the
// welcome, steps through the result dialog (another port, another speed, the help page, which
// Escape does not close), confirms, then configures a second reader by hand. The program runs
// in a pseudo-terminal; keystrokes go in when the screen asks for them.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

namespace {

class TerminalSession {
  public:
    explicit TerminalSession(const std::string& windir) {
        pid_ = forkpty(&master_, nullptr, nullptr, nullptr);
        if (pid_ == 0) {
            setenv("RDPROBE_WINDIR", "", 1);
            execl(RDPROBE_PROGRAM, "rdprobe", "--windir", windir.c_str(), "--sim", "demo",
                  "--platform", "nt4", static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    ~TerminalSession() {
        if (pid_ > 0 && !exited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (master_ >= 0) close(master_);
    }
    TerminalSession(const TerminalSession&) = delete;
    TerminalSession& operator=(const TerminalSession&) = delete;

    bool Started() const { return pid_ > 0 && master_ >= 0; }

    // Reads until the screen shows `text` after what was already looked at, then `prompt`
    // after it; false after 10 seconds without it.
    bool WaitFor(const std::string& text, const std::string& prompt) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (true) {
            const std::size_t at = screen_.find(text, seen_);
            if (at != std::string::npos) {
                const std::size_t asked = screen_.find(prompt, at + text.size());
                if (asked != std::string::npos) {
                    seen_ = asked + prompt.size();
                    return true;
                }
            }
            if (std::chrono::steady_clock::now() > deadline || !ReadSome()) return false;
        }
    }
    void Type(const std::string& line) {
        const std::string keys = line + "\r";
        ASSERT_EQ(write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    }
    // The exit status once the program ends (reading the rest of the screen), or -1.
    int Finish() {
        while (ReadSome()) {
        }
        int status = 0;
        if (waitpid(pid_, &status, 0) != pid_) return -1;
        exited_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    const std::string& Screen() const { return screen_; }

  private:
    // False at the end of the output or after a second without any.
    bool ReadSome() {
        pollfd fd{master_, POLLIN, 0};
        if (poll(&fd, 1, 1000) <= 0) return false;
        char chunk[4096];
        const ssize_t n = read(master_, chunk, sizeof chunk);
        if (n <= 0) return false;
        screen_.append(chunk, static_cast<std::size_t>(n));
        return true;
    }

    pid_t pid_ = -1;
    int master_ = -1;
    bool exited_ = false;
    std::string screen_;
    std::size_t seen_ = 0;
};

std::string Export(const std::string& windir) {
    const std::string command =
        std::string(RDPROBE_PROGRAM) + " --windir " + windir + " registry export";
    std::string text;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char chunk[4096];
        std::size_t n;
        while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0) text.append(chunk, n);
        pclose(pipe);
    }
    return text;
}

TEST(RdprobeTerminalTest, APersonRunsTheAppletAndConfiguresASecondReaderByHand) {
    char pattern[] = "/tmp/rdprobe-pty-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::filesystem::path base = pattern;
    struct RemoveAtEnd {
        std::filesystem::path path;
        ~RemoveAtEnd() {
            std::error_code error;
            std::filesystem::remove_all(path, error);
        }
    } removeAtEnd{base};
    const std::string windir = (base / "windows").string();
    std::filesystem::create_directory(windir);
    std::filesystem::copy_file(std::filesystem::path(SOURCE_DIR) / "examples/windows/rdprobe.ini",
                               base / "windows" / "rdprobe.ini");
    {
        TerminalSession session(windir);
        ASSERT_TRUE(session.Started());
        // Types `keys` once the screen shows `shown` and then `prompt`.
        auto step = [&](const std::string& shown, const std::string& prompt,
                        const std::string& keys) {
            if (!session.WaitFor(shown, prompt)) {
                ADD_FAILURE() << "waiting for " << shown << "\n" << session.Screen();
                return false;
            }
            session.Type(keys);
            return true;
        };
        ASSERT_TRUE(step("Welcome to Orvi Rdprobe.", "[ok/cancel] ", "ok"));
        ASSERT_TRUE(step("Rdprobe: Testing COM4...",
                         "PC Port [port]: com1  (com1 | com2 | com3 | pcmcia)", "port=com3"));
        ASSERT_TRUE(step("Device detected: Oxlet PPL", "> ", "speed=19200"));
        ASSERT_TRUE(step("Speed [speed]: 19200  (9600 | 19200)", "> ", "help"));
        ASSERT_TRUE(step("NOTE:", "> ", "esc"));
        ASSERT_TRUE(step("If the Ressource Manager wasn't running", "[ok] OK\r\n> ", "ok"));
        ASSERT_TRUE(step("[ok] OK  [cancel] Cancel  [help] Help", "> ", "ok"));
        ASSERT_TRUE(step("Do you want to configure manually Orvi Oxlet3 reader?", "[y/n] ", "y"));
        ASSERT_TRUE(step("Orvi Reader 1 [reader1]: Oxlet", "> ", "reader2=oxlet3"));
        ASSERT_TRUE(step("Orvi Reader 2 [reader2]: Oxlet3", "> ", "port2=com4"));
        ASSERT_TRUE(step("PC Port 2 [port2]: COM4", "> ", "ok"));
        EXPECT_EQ(session.Finish(), 0) << session.Screen();
    }
    const std::string registry = Export(windir);
    const std::string services = "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\";
    // The detected Oxlet on COM1 kept its row; the second reader is the one chosen by hand.
    EXPECT_NE(registry.find(services + "Scrkv5t\\Parameters]\r\n\"Device0\"=hex(1):43,4f,4d,31"),
              std::string::npos)
        << registry;
    EXPECT_NE(registry.find(services + "Oxl3nt4\\Parameters]\r\n\"Device0\"=hex(1):43,4f,4d,34"),
              std::string::npos)
        << registry;
}

}  // namespace
