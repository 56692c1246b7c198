/*
 * These tests check the in-memory serial ports against a manual clock. A port opens by name only
 * when it has been added and is not already open. Reads and waits use up time on the clock rather
 * than real time, and purging the receive side drops only bytes that have already arrived.
 */
#include "platform/host/memory/virtual_com_ports.h"

#include <gtest/gtest.h>

#include "sim/detect/power_on_reader.h"

namespace platform::memory {
namespace {

namespace host = rdprobe::host;

TEST(VirtualComPortsTest, ReceivePurgeDropsOnlyWhatHasArrived) {
    ManualClock clock;
    VirtualComPorts ports(clock);
    sim::detect::PowerOnReader reader({{0x3B, 0x00}, 20});
    ports.Add(1, &reader);
    auto port = ports.Open("COM1");
    ASSERT_NE(port, nullptr);
    port->SetState(host::LineSettings{});  // raises DTR and RTS: the reader answers at 20 ms
    clock.Advance(10);
    // At 10 ms the reader has not answered yet, so this purge has nothing to drop and does not
    // stop the byte still to come.
    port->Purge(host::kPurgeRxClear);
    std::uint8_t byte = 0;
    // The wait ends when the byte arrives at 20 ms, not at the 50 ms limit.
    port->WaitForInput(50);
    EXPECT_EQ(clock.TickCount(), 20u);
    ASSERT_TRUE(port->ReadByte(byte));
    EXPECT_EQ(byte, 0x3B);
    port->Purge(host::kPurgeRxClear);
    EXPECT_FALSE(port->ReadByte(byte));
}

// Port names ignore case ("com2" opens COM2), and a port can be held by only one open at a time.
// The log counts the two opens that succeeded.
TEST(VirtualComPortsTest, UnknownOrBusyPortsDoNotOpen) {
    ManualClock clock;
    VirtualComPorts ports(clock);
    ports.Add(2);
    EXPECT_EQ(ports.Open("COM1"), nullptr);
    EXPECT_EQ(ports.Open("COM0"), nullptr);
    EXPECT_EQ(ports.Open("COMx"), nullptr);
    auto port = ports.Open("com2");
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(ports.Open("COM2"), nullptr);
    port.reset();
    EXPECT_NE(ports.Open("COM2"), nullptr);
    EXPECT_EQ(ports.Log(2).opens, 2);
}

// With no device on the port and a total read timeout of 30, the read fails only after the clock
// has moved exactly 30.
TEST(VirtualComPortsTest, TotalReadTimeoutWaitsOnTheClock) {
    ManualClock clock;
    VirtualComPorts ports(clock);
    ports.Add(1);
    auto port = ports.Open("COM1");
    host::CommTimeouts timeouts;
    timeouts.readTotalConstant = 30;
    port->SetTimeouts(timeouts);
    std::uint8_t byte = 0;
    EXPECT_FALSE(port->ReadByte(byte));
    EXPECT_EQ(clock.TickCount(), 30u);
}

}  // namespace
}  // namespace platform::memory
