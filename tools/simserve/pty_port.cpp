/*
 * Opens and drives one pseudo-terminal pair as a serial port. Open makes the master, opens and
 * configures the slave, and only then hands both descriptors to a PtyPort, which closes them on
 * destruction. Read turns one packet-mode read into either host bytes or a purge flag. Write
 * pushes bytes until the non-blocking master refuses more. PublishedLink publishes the slave's
 * path as a symbolic link and removes it only while it still points there.
 */
#include "tools/simserve/pty_port.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>

namespace simserve {
namespace {

// Formats errno, so it must be called before anything else can change errno.
std::string Reason(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);
}

}  // namespace

std::unique_ptr<PtyPort> PtyPort::Open(std::string& error) {
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (master < 0) {
        error = Reason("cannot open a pseudo-terminal");
        return nullptr;
    }
    const char* name = nullptr;
    int slave = -1;
    // Handed to TIOCPKT below; a nonzero value turns packet mode on.
    int packet = 1;
    termios raw{};
    // The chain stops at the first failing step. `slave` records whether the slave was opened, so
    // the cleanup below closes only what exists.
    if (grantpt(master) != 0 || unlockpt(master) != 0 || (name = ptsname(master)) == nullptr ||
        (slave = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC)) < 0 || tcgetattr(slave, &raw) != 0) {
        error = Reason("cannot open the slave end of a pseudo-terminal");
    } else {
        cfmakeraw(&raw);
        // CLOCAL makes the slave ignore modem status and CREAD lets it receive; the raw settings
        // alone do not ensure either.
        raw.c_cflag |= CLOCAL | CREAD;
        cfsetispeed(&raw, B9600);
        cfsetospeed(&raw, B9600);
        if (tcsetattr(slave, TCSANOW, &raw) != 0) {
            error = Reason("cannot set the pseudo-terminal raw");
        } else if (ioctl(master, TIOCPKT, &packet) != 0) {
            error = Reason("cannot put the pseudo-terminal in packet mode");
        } else {
            return std::unique_ptr<PtyPort>(new PtyPort(master, slave, name));
        }
    }
    if (slave >= 0) close(slave);
    close(master);
    return nullptr;
}

PtyPort::~PtyPort() {
    close(slave_);
    close(master_);
}

bool PtyPort::Read(Input& input) {
    input.bytes.clear();
    input.purgedInput = false;
    // In packet mode each read is either one status byte or a zero byte and data.
    std::array<std::uint8_t, 4097> chunk;
    ssize_t n;
    do {
        n = read(master_, chunk.data(), chunk.size());
    } while (n < 0 && errno == EINTR);
    // EAGAIN means the non-blocking master has nothing now, which is a success with nothing to
    // report. Any other error returns false with errno left for the caller's message.
    if (n < 0) return errno == EAGAIN;
    if (n == 0) {
        // errno is set so the caller's strerror message gives a reason.
        errno = EIO;  // the pair is gone
        return false;
    }
    if (chunk[0] == TIOCPKT_DATA) {
        input.bytes.assign(chunk.begin() + 1, chunk.begin() + n);
    } else {
        // A status byte without the read-queue flush bit yields neither bytes nor a purge, which
        // the caller takes as nothing more to read.
        input.purgedInput = (chunk[0] & TIOCPKT_FLUSHREAD) != 0;
    }
    return true;
}

std::size_t PtyPort::Write(const std::vector<std::uint8_t>& bytes) {
    std::size_t written = 0;
    // Partial writes are continued from where they stopped. For example, 10 bytes of which write
    // takes 6 before failing with EAGAIN return 4.
    while (written < bytes.size()) {
        const ssize_t n = write(master_, bytes.data() + written, bytes.size() - written);
        if (n > 0) {
            written += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            break;  // the host's queue is full: what it has no room for is lost, as on a line
        }
    }
    return bytes.size() - written;
}

std::unique_ptr<PublishedLink> PublishedLink::Make(const std::string& path,
                                                   const std::string& target, std::string& error) {
    struct stat existing {};
    // lstat does not follow links, so an existing link is seen as a link and replaced even when
    // its target is gone.
    if (lstat(path.c_str(), &existing) == 0 && !S_ISLNK(existing.st_mode)) {
        error = path + " exists and is not a symbolic link";
        return nullptr;
    }
    // Made beside the path and renamed over it, so the path never names nothing or a half link.
    const std::string temporary = path + ".new." + std::to_string(getpid());
    unlink(temporary.c_str());
    if (symlink(target.c_str(), temporary.c_str()) != 0) {
        error = Reason(("cannot make the link " + path).c_str());
        return nullptr;
    }
    // rename replaces a link already at `path` in one step.
    if (rename(temporary.c_str(), path.c_str()) != 0) {
        error = Reason(("cannot make the link " + path).c_str());
        unlink(temporary.c_str());
        return nullptr;
    }
    return std::unique_ptr<PublishedLink>(new PublishedLink(path, target));
}

PublishedLink::~PublishedLink() {
    std::error_code ignored;
    // The link is removed only while it still names this slave, so a link another server has since
    // put at the path is left alone.
    if (std::filesystem::read_symlink(path_, ignored) == target_) unlink(path_.c_str());
}

}  // namespace simserve
