/*
 * Tests the POSIX COM port layer against a pseudo-terminal. SetUp opens a pty pair and points port
 * 1 at the slave device, so Open("COM1") reaches it while the test plays the device on the master
 * end. OpenImmediate opens the port and sets its timeouts and default line settings before use.
 * The tests cover exclusive opening and name parsing, bytes in both directions, purging, line
 * settings that termios cannot express, timed reads, and the mapping from port numbers to device
 * paths.
 */
#include "platform/host/posix/posix_com_ports.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <thread>

namespace platform::posix {
namespace {

namespace host = rdprobe::host;

// A pseudo-terminal whose slave end stands for COM1; the test plays the device on the master.
class PosixComPortTest : public testing::Test {
  protected:
    void SetUp() override {
        char name[128];
        ASSERT_EQ(openpty(&master_, &slave_, name, nullptr, nullptr), 0);
        ports_.SetPortPath(1, name);
        // With the master non-blocking, a read that finds nothing returns at once, so a missing
        // byte fails an assertion instead of hanging the test.
        fcntl(master_, F_SETFL, O_NONBLOCK);
    }
    void TearDown() override {
        close(slave_);
        close(master_);
    }

    std::unique_ptr<host::ComPort> OpenImmediate() {
        auto port = ports_.Open("COM1");
        if (port) {
            host::CommTimeouts timeouts;
            timeouts.readInterval = host::kMaxTimeout;
            timeouts.writeTotalConstant = 1000;
            port->SetTimeouts(timeouts);
            host::LineSettings settings;
            // Default settings, which the settings test shows are accepted.
            port->SetState(settings);
        }
        return port;
    }

    PosixComPorts ports_;
    int master_ = -1;
    int slave_ = -1;
};

TEST_F(PosixComPortTest, OpensExclusively) {
    // The lower-case name is accepted. A second open is refused while the first handle lives and
    // allowed after reset; a name without a number, or with another prefix, is refused.
    auto first = ports_.Open("com1");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(ports_.Open("COM1"), nullptr);
    first.reset();
    EXPECT_NE(ports_.Open("COM1"), nullptr);
    EXPECT_EQ(ports_.Open("COM"), nullptr);
    EXPECT_EQ(ports_.Open("LPT1"), nullptr);
}

TEST_F(PosixComPortTest, WritesReachTheDeviceAndItsBytesAreReadOneByOne) {
    auto port = OpenImmediate();
    ASSERT_NE(port, nullptr);
    const std::uint8_t frame[] = {'6', '0', 0x03};
    EXPECT_EQ(port->Write(frame), 3u);
    std::uint8_t seen[8];
    // Gives the bytes time to cross the pty before the non-blocking read of the master.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(read(master_, seen, sizeof seen), 3);
    EXPECT_EQ(seen[2], 0x03);

    std::uint8_t byte = 0;
    EXPECT_FALSE(port->ReadByte(byte));  // nothing there: returns at once
    ASSERT_EQ(write(master_, "AB", 2), 2);
    // Lets the bytes reach the slave before the immediate reads below, which would otherwise find
    // nothing.
    port->WaitForInput(1000);
    ASSERT_TRUE(port->ReadByte(byte));
    EXPECT_EQ(byte, 'A');
    ASSERT_TRUE(port->ReadByte(byte));
    EXPECT_EQ(byte, 'B');
    EXPECT_FALSE(port->ReadByte(byte));
}

TEST_F(PosixComPortTest, PurgeDropsWaitingInput) {
    auto port = OpenImmediate();
    ASSERT_NE(port, nullptr);
    ASSERT_EQ(write(master_, "xyz", 3), 3);
    port->WaitForInput(1000);
    // Waiting for all three bytes before the purge keeps late bytes from arriving afterwards and
    // being read.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(port->Purge(host::kPurgeRxClear | host::kPurgeTxClear));
    std::uint8_t byte = 0;
    EXPECT_FALSE(port->ReadByte(byte));
}

TEST_F(PosixComPortTest, LineSettingsOutsideTermiosAreRefused) {
    auto port = OpenImmediate();
    ASSERT_NE(port, nullptr);
    host::LineSettings settings;
    settings.baudRate = 19200;
    EXPECT_TRUE(port->SetState(settings));
    host::LineSettings read;
    EXPECT_TRUE(port->GetState(read));
    EXPECT_EQ(read.baudRate, 19200u);
    // The unary plus turns each captureless lambda into a plain function pointer, so the braced
    // list has one element type.
    for (auto change : {+[](host::LineSettings& s) { s.baudRate = 12345; },
                        +[](host::LineSettings& s) { s.parity = host::Parity::Mark; },
                        +[](host::LineSettings& s) { s.stopBits = host::StopBits::OneAndHalf; },
                        +[](host::LineSettings& s) { s.byteSize = 9; }}) {
        // Each bad setting starts from the defaults and changes one field, so each refusal is due
        // to that field alone.
        host::LineSettings bad;
        change(bad);
        EXPECT_FALSE(port->SetState(bad));
    }
    EXPECT_TRUE(port->GetState(read));
    EXPECT_EQ(read.baudRate, 19200u);  // the refused settings left no trace
}

TEST_F(PosixComPortTest, ReadWithTotalTimeoutWaitsForIt) {
    auto port = ports_.Open("COM1");
    ASSERT_NE(port, nullptr);
    host::CommTimeouts timeouts;
    timeouts.readTotalConstant = 50;
    port->SetTimeouts(timeouts);
    // Without OpenImmediate only readTotalConstant is set, so ReadByte waits about 50 ms; the 45
    // ms bound leaves room for timer slack.
    port->SetState(host::LineSettings{});
    std::uint8_t byte = 0;
    const auto before = std::chrono::steady_clock::now();
    EXPECT_FALSE(port->ReadByte(byte));
    EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(45));
}

TEST(PosixComPortPathTest, PortsMapToDevicePaths) {
    PosixComPorts ports;
    // Cleared first so the default applies: COM n maps to /dev/ttyS(n-1), e.g. 3 to ttyS2. The
    // environment variable overrides the default, and SetPortPath overrides both.
    unsetenv("RDPROBE_COM3");
    EXPECT_EQ(ports.PortPath(1), "/dev/ttyS0");
    EXPECT_EQ(ports.PortPath(3), "/dev/ttyS2");
    setenv("RDPROBE_COM3", "/dev/ttyUSB0", 1);
    EXPECT_EQ(ports.PortPath(3), "/dev/ttyUSB0");
    ports.SetPortPath(3, "/dev/ttyACM1");
    EXPECT_EQ(ports.PortPath(3), "/dev/ttyACM1");
    unsetenv("RDPROBE_COM3");
}

}  // namespace
}  // namespace platform::posix
