/*
 * Opens serial devices as COM ports. Open maps a COM number to a path, opens it non-blocking, and
 * takes both an flock and the terminal's exclusive mode. SetState turns platform line settings
 * into raw termios. Reads and writes stay non-blocking and emulate the platform's total time-outs
 * with poll against the monotonic clock. GetState reports what the last successful SetState
 * stored, not what the device holds.
 */
#include "platform/host/posix/posix_com_ports.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <utility>

#include "cpl/host/com_definition.h"

namespace platform::posix {
namespace host = rdprobe::host;

namespace {

struct BaudEntry {
    std::uint32_t rate;
    speed_t code;
};

// Only the rates listed here can be set; any other rate makes SetState fail.
constexpr std::array<BaudEntry, 18> kBaudRates = {{{110, B110},
                                                   {300, B300},
                                                   {600, B600},
                                                   {1200, B1200},
                                                   {2400, B2400},
                                                   {4800, B4800},
                                                   {9600, B9600},
                                                   {19200, B19200},
                                                   {38400, B38400},
                                                   {57600, B57600},
                                                   {115200, B115200},
                                                   {230400, B230400},
                                                   {460800, B460800},
                                                   {500000, B500000},
                                                   {576000, B576000},
                                                   {921600, B921600},
                                                   {1000000, B1000000},
                                                   {2000000, B2000000}}};

std::uint64_t NowMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000u +
           static_cast<std::uint64_t>(now.tv_nsec) / 1000000u;
}

bool WaitFor(int fd, short events, std::uint32_t ms) {
    pollfd entry{fd, events, 0};
    // poll takes an int, so longer waits are clamped. After EINTR the poll restarts with the full
    // timeout.
    const int timeout = ms > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int>(ms);
    int result;
    do {
        result = poll(&entry, 1, timeout);
    } while (result < 0 && errno == EINTR);
    // True only when a requested event fired; errors or hang-ups alone give false.
    return result > 0 && (entry.revents & events) != 0;
}

class PosixComPort : public host::ComPort {
  public:
    explicit PosixComPort(int fd) : fd_(fd) {}
    ~PosixComPort() override {
        ioctl(fd_, TIOCNXCL);
        close(fd_);
    }

    bool SetupQueues(std::uint32_t, std::uint32_t) override { return true; }

    bool SetTimeouts(const host::CommTimeouts& timeouts) override {
        timeouts_ = timeouts;
        return true;
    }

    bool GetState(host::LineSettings& settings) override {
        settings = settings_;
        return true;
    }

    bool SetState(const host::LineSettings& settings) override {
        termios tio{};
        if (tcgetattr(fd_, &tio) != 0) return false;
        cfmakeraw(&tio);
        speed_t speed = 0;
        for (const BaudEntry& entry : kBaudRates) {
            if (entry.rate == settings.baudRate) speed = entry.code;
        }
        if (speed == 0 || settings.byteSize < 5 || settings.byteSize > 8) return false;
        // Mark and space parity and one-and-a-half stop bits are refused before the device is
        // changed.
        if (settings.parity == host::Parity::Mark || settings.parity == host::Parity::Space ||
            settings.stopBits == host::StopBits::OneAndHalf) {
            return false;
        }
        cfsetispeed(&tio, speed);
        cfsetospeed(&tio, speed);
        static constexpr std::array<tcflag_t, 4> kSizes = {CS5, CS6, CS7, CS8};
        // The size, parity, stop-bit and hardware-flow bits are cleared before being set from the
        // settings. kSizes is indexed by byteSize minus 5, so 8 data bits picks CS8. CLOCAL
        // ignores carrier detect.
        tio.c_cflag =
            (tio.c_cflag & ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS)) |
            kSizes[settings.byteSize - 5u] | CREAD | CLOCAL;
        if (settings.parity != host::Parity::None) tio.c_cflag |= PARENB;
        if (settings.parity == host::Parity::Odd) tio.c_cflag |= PARODD;
        if (settings.stopBits == host::StopBits::Two) tio.c_cflag |= CSTOPB;
        if (settings.outxCtsFlow) tio.c_cflag |= CRTSCTS;
        if (settings.outX) tio.c_iflag |= IXON;
        if (settings.inX) tio.c_iflag |= IXOFF;
        // With VMIN and VTIME at zero, a read returns at once with whatever is there, which
        // ReadNow relies on.
        tio.c_cc[VMIN] = 0;
        tio.c_cc[VTIME] = 0;
        if (tcsetattr(fd_, TCSANOW, &tio) != 0) return false;
        settings_ = settings;
        // Modem lines are not there on every device (pseudo-terminals have none).
        SetModemLine(TIOCM_DTR, settings.dtrControl != host::LineControl::Disable);
        SetModemLine(TIOCM_RTS, settings.rtsControl != host::LineControl::Disable);
        return true;
    }

    bool EscapeFunction(host::Escape function) override {
        switch (function) {
            case host::Escape::SetDtr:
                return SetModemLine(TIOCM_DTR, true);
            case host::Escape::ClearDtr:
                return SetModemLine(TIOCM_DTR, false);
            case host::Escape::SetRts:
                return SetModemLine(TIOCM_RTS, true);
            case host::Escape::ClearRts:
                return SetModemLine(TIOCM_RTS, false);
        }
        return false;
    }

    bool Purge(std::uint8_t flags) override {
        bool ok = true;
        // Both flushes are tried even if the first fails, and the result is false if either did.
        if ((flags & host::kPurgeTxClear) != 0) ok = tcflush(fd_, TCOFLUSH) == 0 && ok;
        if ((flags & host::kPurgeRxClear) != 0) ok = tcflush(fd_, TCIFLUSH) == 0 && ok;
        return ok;
    }

    bool ClearErrors(std::uint32_t& errors) override {
        errors = 0;
        return true;
    }

    bool ReadByte(std::uint8_t& byte) override {
        if (ReadNow(byte)) return true;
        const bool immediate = timeouts_.readInterval == host::kMaxTimeout &&
                               timeouts_.readTotalMultiplier == 0 &&
                               timeouts_.readTotalConstant == 0;
        if (immediate) return false;
        // The wait is the multiplier plus the constant, and the interval is unused; for example,
        // 10 and 100 give a 110 ms deadline. A zero total that is not the immediate case has no
        // deadline, and the loop polls in one-second steps until a byte comes.
        const std::uint64_t limit =
            std::uint64_t{timeouts_.readTotalMultiplier} + timeouts_.readTotalConstant;
        const std::uint64_t deadline = NowMs() + limit;
        for (std::uint64_t now = NowMs(); now < deadline || limit == 0; now = NowMs()) {
            WaitFor(fd_, POLLIN, limit == 0 ? 1000u : static_cast<std::uint32_t>(deadline - now));
            if (ReadNow(byte)) return true;
        }
        return false;
    }

    std::size_t Write(std::span<const std::uint8_t> bytes) override {
        // The write deadline scales with length: multiplier 2, constant 50 and 10 bytes give 70
        // ms. A zero limit means the loop waits until everything is written or write fails.
        const std::uint64_t limit = std::uint64_t{timeouts_.writeTotalMultiplier} * bytes.size() +
                                    timeouts_.writeTotalConstant;
        const std::uint64_t deadline = NowMs() + limit;
        std::size_t written = 0;
        while (written < bytes.size()) {
            const ssize_t n = write(fd_, bytes.data() + written, bytes.size() - written);
            if (n > 0) {
                written += static_cast<std::size_t>(n);
                continue;
            }
            // A zero return, EAGAIN or EINTR leads to a wait. Any other error stops the loop and
            // returns the count written so far.
            if (n < 0 && errno != EAGAIN && errno != EINTR) break;
            const std::uint64_t now = NowMs();
            if (limit != 0 && now >= deadline) break;
            WaitFor(fd_, POLLOUT, limit == 0 ? 1000u : static_cast<std::uint32_t>(deadline - now));
        }
        return written;
    }

    // Returns on ready input, on time-out or on a poll failure, without saying which.
    void WaitForInput(std::uint32_t ms) override { WaitFor(fd_, POLLIN, ms); }

  private:
    bool ReadNow(std::uint8_t& byte) {
        ssize_t n;
        do {
            n = read(fd_, &byte, 1);
        } while (n < 0 && errno == EINTR);
        return n == 1;
    }

    bool SetModemLine(int line, bool raised) {
        return ioctl(fd_, raised ? TIOCMBIS : TIOCMBIC, &line) == 0;
    }

    int fd_;
    host::CommTimeouts timeouts_;
    host::LineSettings settings_;
};

}  // namespace

std::unique_ptr<host::ComPort> PosixComPorts::Open(std::string_view name) {
    const int number = host::ComPortNumber(name);
    // Number 0 is refused here; otherwise it would map to /dev/ttyS-1.
    if (number == 0) return nullptr;
    const std::string path = PortPath(number);
    // O_NONBLOCK keeps open from waiting for carrier and makes later reads and writes
    // non-blocking. O_NOCTTY keeps the device from becoming the controlling terminal.
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    // Both locks must succeed. flock keeps out other processes that use flock, and TIOCEXCL
    // refuses further opens of the terminal. If either fails, the descriptor is closed and null is
    // returned.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0 || ioctl(fd, TIOCEXCL) != 0) {
        close(fd);
        return nullptr;
    }
    return std::make_unique<PosixComPort>(fd);
}

void PosixComPorts::SetPortPath(int number, std::string path) {
    paths_[number] = std::move(path);
}

// The path comes from SetPortPath first, then a non-empty RDPROBE_COM<n> variable, then
// /dev/ttyS<n-1>. For example, COM1 with nothing set opens /dev/ttyS0.
std::string PosixComPorts::PortPath(int number) const {
    const auto set = paths_.find(number);
    if (set != paths_.end()) return set->second;
    const std::string variable = "RDPROBE_COM" + std::to_string(number);
    if (const char* path = std::getenv(variable.c_str()); path != nullptr && path[0] != '\0') {
        return path;
    }
    return "/dev/ttyS" + std::to_string(number - 1);
}

}  // namespace platform::posix
