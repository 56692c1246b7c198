// simserve run as a program: the real serial-port code of this project on the slave ends of its
// pseudo-terminals (the utility's termios COM ports with the probe link, the POSIX port driver
// under the hosted kernel) against the models it serves.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "card/card.h"
#include "card/card_types.h"
#include "cpl/detect/probe_link.h"
#include "kernel_fixture.h"
#include "nt/hosted/client.h"
#include "nt/hosted/pnp.h"
#include "platform/host/posix/posix_clock.h"
#include "platform/host/posix/posix_com_ports.h"
#include "program_run.h"
#include "serial/ntddser.h"
#include "serial/posix_port.h"

namespace {

// A running simserve, ended by its process id.
class Server {
  public:
    // The child sends its stdout into the pipe and closes both original ends; if execv fails it
    // exits with 127. The parent closes the write end, so a read returns 0 once the server has
    // exited.
    explicit Server(std::vector<std::string> args) {
        int out[2];
        if (pipe(out) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out[1], STDOUT_FILENO);
            close(out[0]);
            close(out[1]);
            std::vector<char*> argv{const_cast<char*>("simserve")};
            for (std::string& arg : args) argv.push_back(arg.data());
            argv.push_back(nullptr);
            execv(SIMSERVE_PROGRAM, argv.data());
            _exit(127);
        }
        close(out[1]);
        out_ = out[0];
    }
    ~Server() {
        // Unless Stop has already reaped the server, it is killed and waited for, so no process
        // outlives the test.
        if (pid_ > 0 && !ended_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0) close(out_);
    }
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Reads the listing of `count` ports ("comN PATH" lines); false after 5 s without it.
    bool WaitForPorts(std::size_t count) {
        // Polls every 100 ms for up to 5 s. A partial line stays in text until its newline
        // arrives, and each line maps its first word to its second.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        std::string text;
        while (paths_.size() < count && std::chrono::steady_clock::now() < deadline) {
            pollfd wait{out_, POLLIN, 0};
            if (poll(&wait, 1, 100) <= 0) continue;
            char chunk[256];
            const ssize_t n = read(out_, chunk, sizeof chunk);
            // A read of 0 or less means the server closed its stdout or exited before listing all
            // ports.
            if (n <= 0) return false;
            text.append(chunk, static_cast<std::size_t>(n));
            std::size_t end;
            while ((end = text.find('\n')) != std::string::npos) {
                std::istringstream line(text.substr(0, end));
                std::string name, path;
                line >> name >> path;
                paths_[name] = path;
                text.erase(0, end + 1);
            }
        }
        // Names that repeat overwrite each other, so count must equal the number of distinct
        // names.
        return paths_.size() == count;
    }
    // operator[] gives an empty path, and adds an entry, for a name the server never listed.
    const std::string& Path(const std::string& name) { return paths_[name]; }

    // Sends the signal and returns the exit status (-1 when it did not exit by itself).
    int Stop(int signal) {
        kill(pid_, signal);
        int status = 0;
        waitpid(pid_, &status, 0);
        ended_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

  private:
    pid_t pid_ = -1;
    int out_ = -1;
    bool ended_ = false;
    std::map<std::string, std::string> paths_;
};

// The utility's probe link on COM1 of the termios host, that port being `path`.
class Probe {
  public:
    // All probe calls use port 1, which this maps to the given pseudo-terminal path.
    explicit Probe(const std::string& path) { ports_.SetPortPath(1, path); }
    ~Probe() { rdprobe::CloseProbePort(link_); }

    bool Open() { return rdprobe::OpenProbePort(link_, ports_, 1); }
    // The line speed is set on every call, so one open link can be tried at several speeds.
    int DeviceCode(std::uint32_t speed, int node) {
        rdprobe::ConfigureLine(link_, 1, speed);
        return rdprobe::QueryDeviceCode(link_, clock_, node);
    }
    bool PowerOnAnswer() { return rdprobe::TestPowerOnAnswer(link_, clock_, 1); }

  private:
    platform::posix::PosixComPorts ports_;
    platform::posix::PosixClock clock_;
    rdprobe::ProbeLink link_;
};

TEST(SimserveTest, AFramedReaderAnswersTheProbeOnlyAtItsSpeed) {
    // The reader answers code 22 on node 0 and 90 on node 1, and only at 19200. A wrong speed,
    // such as 9600 or 38400, or an unknown node, such as node 2, gets 0.
    Server server({"com1=framed:22@19200+node1:90"});
    ASSERT_TRUE(server.WaitForPorts(1));
    Probe probe(server.Path("com1"));
    ASSERT_TRUE(probe.Open());
    struct Case {
        std::uint32_t speed;
        int node;
        int code;
    };
    for (const Case c : {Case{19200, 0, 22}, Case{9600, 0, 0}, Case{19200, 1, 90},
                         Case{19200, 2, 0}, Case{38400, 1, 0}}) {
        EXPECT_EQ(probe.DeviceCode(c.speed, c.node), c.code)
            << c.speed << " bit/s, node " << c.node;
    }
    EXPECT_EQ(server.Stop(SIGTERM), 0);
}

TEST(SimserveTest, OnlyThePowerOnReaderAnswersThePowerOnTest) {
    // Of the three, only the poweron model passes the power-on test; the framed and silent readers
    // fail it.
    Server server({"com1=poweron,com2=framed:22@9600,com3=silent"});
    ASSERT_TRUE(server.WaitForPorts(3));
    for (const auto& [name, answers] :
         std::map<std::string, bool>{{"com1", true}, {"com2", false}, {"com3", false}}) {
        Probe probe(server.Path(name));
        ASSERT_TRUE(probe.Open()) << name;
        EXPECT_EQ(probe.PowerOnAnswer(), answers) << name;
    }
}

TEST(SimserveTest, StopsCleanlyOnSignalsAndRemovesItsLinks) {
    for (const int signal : {SIGTERM, SIGINT}) {
        // The directory name uses the test's process id, so both passes reuse it; it is removed at
        // the end of each pass.
        const std::filesystem::path dir =
            std::filesystem::temp_directory_path() / ("simserve-links-" + std::to_string(getpid()));
        std::filesystem::create_directories(dir);
        Server server({"--link-dir", dir.string(), "com2=silent,com7=none"});
        ASSERT_TRUE(server.WaitForPorts(2));
        // Each listed port gets a symbolic link in --link-dir, named after the port and pointing
        // at its pseudo-terminal.
        EXPECT_EQ(std::filesystem::read_symlink(dir / "com2"), server.Path("com2"));
        EXPECT_EQ(std::filesystem::read_symlink(dir / "com7"), server.Path("com7"));
        EXPECT_EQ(server.Stop(signal), 0) << signal;
        // symlink_status does not follow the link, so even a dangling link left behind would fail
        // this.
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(dir / "com2")));
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(dir / "com7")));
        std::filesystem::remove_all(dir);
    }
}

TEST(SimserveTest, StopsAtTheEndOfItsInputWhenAsked) {
    // With --stop-at-eof the run ends by itself with status 0, after listing com1 on a /dev/pts
    // pseudo-terminal.
    const ProgramRun run = RunProgram(std::string(SIMSERVE_PROGRAM) + " --stop-at-eof com1=silent");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out.rfind("com1 /dev/pts/", 0), 0u) << run.out;
}

TEST(SimserveTest, BadArgumentsGiveOneLineAndAFailure) {
    // A file where a link should go is kept and refused.
    const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                      ("simserve-in-the-way-" + std::to_string(getpid()));
    // A regular file named com1 sits where the link should go; the server must refuse it and leave
    // it untouched.
    std::filesystem::create_directories(dir);
    { std::ofstream(dir / "com1") << "kept"; }
    struct Case {
        std::string args;
        int status;
        std::string says;
    };
    // Usage errors exit 2 and failures while making links exit 1; each case must put exactly one
    // line on stderr containing its phrase.
    for (const Case& c : std::vector<Case>{
             {"", 2, "give one scenario"},
             {"com1=silent com2=silent", 2, "give one scenario"},
             {"com1=framed:22", 2, "malformed scenario entry 'com1=framed:22'"},
             {"com1=oxlet3:plastic", 2, "malformed scenario entry 'com1=oxlet3:plastic'"},
             {"terminal=x", 2, "the scenario has no COM port"},
             {"--link-dir", 2, "--link-dir needs a directory"},
             {"--baud 9600 com1=silent", 2, "unknown option --baud"},
             {"--link-dir /nonexistent/dir com1=silent", 1, "cannot make the link"},
             {"--link-dir " + dir.string() + " com1=silent", 1, "is not a symbolic link"},
         }) {
        const ProgramRun run = RunProgram(std::string(SIMSERVE_PROGRAM) + " " + c.args);
        EXPECT_EQ(run.status, c.status) << c.args;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << c.args << ": " << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    }
    // The file is read back to prove that the refused run kept it.
    std::ifstream kept(dir / "com1");
    std::string text;
    kept >> text;
    EXPECT_EQ(text, "kept");
    std::filesystem::remove_all(dir);
}

// The Oxlet3 reader through the POSIX port driver, as the reader driver's reset and a T=0
// exchange use it: each purge of the receive queue puts the reader in command mode, the
// answer to a reset command puts it in card mode, where every byte is echoed. The parity the
// port asks for does not reach the server (a pseudo-terminal has none); the speed does.
class SimserveOxlet3Test : public KernelTest {
  protected:
    // server_ is a member, so simserve starts when the fixture is built, before this runs. The
    // port driver is loaded, port 1 is created on the pseudo-terminal and a client handle is
    // opened on its physical device, in that order.
    void SetUp() override {
        KernelTest::SetUp();
        ASSERT_TRUE(server_.WaitForPorts(1));
        driver_ = serial::posix::LoadDriver();
        ASSERT_NE(driver_, nullptr);
        port_ = serial::posix::PosixPort::Create(driver_, 1, server_.Path("com1"));
        ASSERT_NE(port_, nullptr);
        ASSERT_EQ(nt::hosted::ClientHandle::OpenDevice(port_->PhysicalDevice(), &handle_),
                  STATUS_SUCCESS);
    }
    void TearDown() override {
        // Teardown runs in reverse: handle, then port, then driver unload, then the base fixture.
        handle_.reset();
        port_.reset();
        if (driver_ != nullptr) nt::hosted::UnloadDriver(driver_);
        KernelTest::TearDown();
    }

    // Only input buffers are sent; no call here reads control output.
    NTSTATUS Control(ULONG code, const void* input = nullptr, ULONG length = 0) {
        ULONG returned = 0;
        return handle_->DeviceControl(code, input, length, nullptr, 0, &returned);
    }
    void Line(ULONG baud, UCHAR parity, UCHAR stopBits) {
        const SERIAL_BAUD_RATE rate{baud};
        ASSERT_EQ(Control(IOCTL_SERIAL_SET_BAUD_RATE, &rate, sizeof rate), STATUS_SUCCESS);
        const SERIAL_LINE_CONTROL control{stopBits, parity, 8};
        ASSERT_EQ(Control(IOCTL_SERIAL_SET_LINE_CONTROL, &control, sizeof control), STATUS_SUCCESS);
        // The third field of SERIAL_TIMEOUTS is the read total timeout constant, so a read returns
        // what has arrived after 500 ms at most.
        const SERIAL_TIMEOUTS timeouts{0, 0, 500, 0, 0};
        ASSERT_EQ(Control(IOCTL_SERIAL_SET_TIMEOUTS, &timeouts, sizeof timeouts), STATUS_SUCCESS);
    }
    void PurgeReceived() {
        const ULONG flags = SERIAL_PURGE_RXCLEAR;
        ASSERT_EQ(Control(IOCTL_SERIAL_PURGE, &flags, sizeof flags), STATUS_SUCCESS);
    }
    void Write(std::vector<UCHAR> bytes) {
        ULONG written = 0;
        ASSERT_EQ(handle_->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written),
                  STATUS_SUCCESS);
        ASSERT_EQ(written, bytes.size());
    }
    // What arrives until a read of `count` bytes ends (500 ms at most).
    std::vector<UCHAR> Read(std::size_t count) {
        std::vector<UCHAR> bytes(count);
        ULONG got = 0;
        handle_->Read(bytes.data(), static_cast<ULONG>(count), &got);
        bytes.resize(got);
        return bytes;
    }
    // The purge puts the reader in command mode; 'O' and 'C' are each echoed, and the answer to
    // 'C' is the ATR. 64 bytes is above the 33-byte ISO 7816 maximum, so the read ends on the 500
    // ms timeout.
    std::vector<UCHAR> ColdReset() {
        PurgeReceived();
        Write({'O'});
        EXPECT_EQ(Read(1), std::vector<UCHAR>{'O'});
        Write({'C'});
        EXPECT_EQ(Read(1), std::vector<UCHAR>{'C'});
        return Read(64);
    }

    // One Oxlet3 reader on com1 holding the t0 card model.
    Server server_{{"com1=oxlet3:t0"}};
    PDRIVER_OBJECT driver_ = nullptr;
    std::unique_ptr<serial::posix::PosixPort> port_;
    std::unique_ptr<nt::hosted::ClientHandle> handle_;
};

TEST_F(SimserveOxlet3Test, ColdResetAndAT0ExchangeWithEcho) {
    Line(9600, EVEN_PARITY, STOP_BITS_2);
    // The expected ATR comes from a fresh instance of the same card model, so any byte the server
    // adds or drops fails the test.
    const std::vector<std::uint8_t> atr =
        oxl::sim::Flatten(oxl::sim::MakeCard("t0")->Reset(oxl::sim::ResetKind::Cold));
    EXPECT_EQ(ColdReset(), atr);
    // SELECT of the master file: header, echo and the procedure byte (INS), then the data,
    // its echo and the status 9000.
    Write({0x00, 0xA4, 0x00, 0x00, 0x02});
    // Five header bytes echoed plus the procedure byte 0xA4, equal to INS, make 6 bytes; then the
    // 2 data bytes echoed and 90 00 make 4.
    EXPECT_EQ(Read(6), (std::vector<UCHAR>{0x00, 0xA4, 0x00, 0x00, 0x02, 0xA4}));
    Write({0x3F, 0x00});
    EXPECT_EQ(Read(4), (std::vector<UCHAR>{0x3F, 0x00, 0x90, 0x00}));
    // A second reset starts over in command mode.
    EXPECT_EQ(ColdReset(), atr);
}

TEST_F(SimserveOxlet3Test, CommandsAtAnotherSpeedGoUnanswered) {
    // At 19200 and at 4800 the 'C' gets no echo. Switching back to 9600 must still give a working
    // reset, so the wrong-speed attempts leave no state that blocks it.
    for (const ULONG speed : {19200u, 4800u}) {
        Line(speed, EVEN_PARITY, STOP_BITS_2);
        PurgeReceived();
        Write({'C'});
        EXPECT_NE(Read(1), std::vector<UCHAR>{'C'}) << speed;
    }
    Line(9600, EVEN_PARITY, STOP_BITS_2);
    EXPECT_FALSE(ColdReset().empty());
}

}  // namespace
