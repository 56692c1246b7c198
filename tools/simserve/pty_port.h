// One pseudo-terminal pair served as a serial port: the server holds the master end and keeps
// the slave end open itself, so the host may open and close the slave at will without the pair
// hanging up. The slave starts raw (no echo, no line editing, no translations) at 9600 bit/s,
// 8 data bits, no parity, 1 stop bit; the master is non-blocking and in packet mode, which is
// how the server learns of the host's purges of its receive queue.
//
// Threads: one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace simserve {

class PtyPort {
  public:
    // A new pair; null with `error` set to a one-line reason when none can be had.
    static std::unique_ptr<PtyPort> Open(std::string& error);
    ~PtyPort();
    PtyPort(const PtyPort&) = delete;
    PtyPort& operator=(const PtyPort&) = delete;

    int Master() const { return master_; }
    const std::string& SlavePath() const { return slavePath_; }

    struct Input {
        std::vector<std::uint8_t> bytes;  // what the host wrote
        bool purgedInput = false;         // the host purged its receive queue before them
    };
    // The next thing the master has to tell (nothing when `bytes` is empty and no purge is
    // reported); false when the master cannot be read any more.
    bool Read(Input& input);

    // Writes what the host's receive queue takes and returns how many bytes it refused.
    std::size_t Write(const std::vector<std::uint8_t>& bytes);

  private:
    PtyPort(int master, int slave, std::string slavePath)
        : master_(master), slave_(slave), slavePath_(std::move(slavePath)) {}

    int master_;
    int slave_;
    std::string slavePath_;
};

// A symbolic link to a slave end at a path of the caller's choice, so that others can name
// the port before the server has run; removed on destruction while it still points there.
class PublishedLink {
  public:
    // Null with `error` set when the link cannot be made; a symbolic link already at `path`
    // (left by an earlier server) is replaced, anything else there is kept and refused.
    static std::unique_ptr<PublishedLink> Make(const std::string& path, const std::string& target,
                                               std::string& error);
    ~PublishedLink();
    PublishedLink(const PublishedLink&) = delete;
    PublishedLink& operator=(const PublishedLink&) = delete;

  private:
    PublishedLink(std::string path, std::string target)
        : path_(std::move(path)), target_(std::move(target)) {}

    std::string path_;
    std::string target_;
};

}  // namespace simserve
