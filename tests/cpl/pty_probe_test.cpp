// The probe link on the Linux host against a reader on the other end of a pseudo-terminal:
// a device thread runs the framed-reader model on the master side while the probe blocks on
// the slave side, as it would on a real serial port.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "cpl/detect/probe_link.h"
#include "platform/host/posix/posix_clock.h"
#include "platform/host/posix/posix_com_ports.h"
#include "sim/detect/framed_reader.h"

namespace rdprobe {
namespace {

std::uint32_t DeviceNow() {
    return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
}

// Runs a reader model on the master end of a pseudo-terminal until destroyed. A
// pseudo-terminal carries no line speed, so the model is told the line matches.
class PtyDevice {
  public:
    PtyDevice(int master, sim::detect::FramedReaderOptions options)
        : master_(master), reader_(options) {
        reader_.SetLine(sim::detect::LineParams{options.baudRate});
        thread_ = std::thread([this] { Run(); });
    }
    ~PtyDevice() { Stop(); }

    void Stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }

    // Valid once stopped.
    const std::vector<std::uint8_t>& Received() const { return received_; }
    const sim::detect::FramedReader& Reader() const { return reader_; }

  private:
    void Run() {
        while (!stop_) {
            pollfd entry{master_, POLLIN, 0};
            if (poll(&entry, 1, 5) > 0 && (entry.revents & POLLIN) != 0) {
                std::uint8_t bytes[64];
                const ssize_t n = read(master_, bytes, sizeof bytes);
                for (ssize_t i = 0; i < n; ++i) {
                    received_.push_back(bytes[i]);
                    reader_.Receive(bytes[i], DeviceNow());
                }
            }
            std::uint8_t byte = 0;
            while (reader_.Transmit(byte, DeviceNow())) {
                if (write(master_, &byte, 1) != 1) return;
            }
        }
    }

    int master_;
    sim::detect::FramedReader reader_;
    std::vector<std::uint8_t> received_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

class PtyProbeTest : public testing::Test {
  protected:
    void SetUp() override {
        char name[128];
        ASSERT_EQ(openpty(&master_, &slave_, name, nullptr, nullptr), 0);
        ports_.SetPortPath(1, name);
    }
    void TearDown() override {
        CloseProbePort(link_);
        close(slave_);
        close(master_);
    }

    int master_ = -1;
    int slave_ = -1;
    platform::posix::PosixComPorts ports_;
    platform::posix::PosixClock clock_;
    ProbeLink link_;
};

TEST_F(PtyProbeTest, ReadsTheDeviceCodeOverARealTerminal) {
    sim::detect::FramedReaderOptions options;
    options.reader = {0x00, 0x90};
    PtyDevice device(master_, options);
    ASSERT_TRUE(OpenProbePort(link_, ports_, 1));
    ConfigureLine(link_, 1, 9600);
    EXPECT_EQ(QueryDeviceCode(link_, clock_, 0), -112);
    device.Stop();
    const std::vector<std::uint8_t>& wire = device.Received();
    EXPECT_EQ(std::string(wire.begin(), wire.end()),
              std::string("\x03") + "60046E0100000B\x03" + "60014D2C\x03");
    EXPECT_EQ(device.Reader().AfterIdentifyCommands(), 1);
}

TEST_F(PtyProbeTest, LowerCaseAnswerFromAnAddressedPeripheral) {
    sim::detect::FramedReaderOptions options;
    options.lowerCaseHex = true;
    options.peripherals[2] = {0xFB, 0x17};
    PtyDevice device(master_, options);
    ASSERT_TRUE(OpenProbePort(link_, ports_, 1));
    ConfigureLine(link_, 1, 9600);
    EXPECT_EQ(QueryDeviceCode(link_, clock_, 2), 23);
}

}  // namespace
}  // namespace rdprobe
