// The driver loaded into a running kernel over a scripted port (see scripted_port.h), with a
// reader added, started and opened, and a card that tracking would report as present.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "kernel_fixture.h"
#include "nt/hosted/client.h"
#include "nt/hosted/pnp.h"
#include "scripted_port.h"
#include "sys/orvioxl3.h"

using Bytes = std::vector<UCHAR>;
using Trace = std::vector<std::string>;

// Appends the check byte: the XOR of T0 up to the last byte.
inline Bytes WithTck(Bytes atr) {
    // Starts at index 1 to skip TS. For example, {0x3B, 0x80, 0x80, 0x01} gives 0x80^0x80^0x01 =
    // 0x01, which is appended.
    UCHAR tck = 0;
    for (size_t i = 1; i < atr.size(); ++i) tck ^= atr[i];
    atr.push_back(tck);
    return atr;
}

// The eight requests that configure the port.
inline Trace Configure(const std::string& line, const std::string& timeouts,
                       const std::string& baud = "BAUD 9600") {
    // Baud, line, chars and timeouts come in this order, then handflow, break off, DTR and RTS;
    // tests compare whole traces against it.
    return {baud, line, "CHARS", timeouts, "HANDFLOW", "BREAK_OFF", "SET_DTR", "SET_RTS"};
}

// Joins trace pieces in order, so an expected trace can be built from Configure output plus
// literal entries.
inline Trace Concat(std::initializer_list<Trace> parts) {
    Trace all;
    for (const Trace& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

class ScriptedReaderTest : public KernelTest {
protected:
    void SetUp() override { StartWith({}); }

    // Does nothing when a kernel is already running, so the first call's options apply.
    void StartWith(nt::hosted::KernelOptions options) {
        if (nt::hosted::KernelRunning()) return;
        // Kernel faults are reported as test failures rather than stopping the run.
        options.onFault = [](const std::string& message) { ADD_FAILURE() << message; };
        nt::hosted::StartKernel(options);
        NTSTATUS status;
        driver_ = nt::hosted::LoadDriverModule(ORVIOXL3_MODULE, "orvioxl3", &status);
        ASSERT_NE(driver_, nullptr);
        port_ = std::make_unique<ScriptedPort>();
        ASSERT_EQ(nt::hosted::AddDevice(driver_, port_->PhysicalDevice()), STATUS_SUCCESS);
        ASSERT_EQ(nt::hosted::StartDevice(port_->PhysicalDevice()), STATUS_SUCCESS);
        ASSERT_EQ(nt::hosted::ClientHandle::OpenDevice(port_->PhysicalDevice(), &handle_), STATUS_SUCCESS);
        // The card state is set directly, then the trace is cleared, so each test sees only the
        // traffic it causes.
        SetCardState(SCARD_SWALLOWED);
        port_->ClearTrace();
    }

    // The handle is closed before the device is removed, and the port object is destroyed after
    // removal, which deletes its Script.
    void TearDown() override {
        handle_.reset();
        nt::hosted::RemoveDevice(port_->PhysicalDevice());
        port_.reset();
        KernelTest::TearDown();
    }

    PSMARTCARD_EXTENSION Smartcard() {
        // The driver's device sits directly above the port's physical device, and its extension
        // holds the smart card extension.
        return static_cast<PSMARTCARD_EXTENSION>(port_->PhysicalDevice()->AttachedDevice->DeviceExtension);
    }
    PREADER_EXTENSION Reader() { return Smartcard()->ReaderExtension; }
    void SetCardState(ULONG state) { Smartcard()->ReaderCapabilities.CurrentState = state; }

    // The ATR buffer is sized to room, then cut to the count the driver returned, so atr holds
    // exactly the answer.
    NTSTATUS Power(ULONG operation, Bytes* atr, ULONG room = 64) {
        atr->assign(room, 0);
        ULONG returned = 0;
        NTSTATUS status = handle_->DeviceControl(IOCTL_SMARTCARD_POWER, &operation,
                                                 sizeof operation, atr->data(), room, &returned);
        atr->resize(returned);
        return status;
    }

    PDRIVER_OBJECT driver_ = nullptr;
    std::unique_ptr<ScriptedPort> port_;
    std::unique_ptr<nt::hosted::ClientHandle> handle_;
};
