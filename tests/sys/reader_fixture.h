// The driver loaded into a running kernel, over simulated serial ports each with an Oxlet3
// reader model holding a "t1" card on its line, with the helpers a resource manager would
// use: add a reader on a port, start it, open it, send requests.
#pragma once

#include <cstring>
#include <memory>
#include <vector>

#include "kernel_fixture.h"
#include "nt/hosted/client.h"
#include "nt/hosted/eventlog.h"
#include "card/card_types.h"
#include "nt/hosted/pnp.h"
#include "oxlet3/reader.h"
#include "serial/sim_port.h"
#include "sys/orvioxl3.h"

class ReaderTest : public KernelTest {
protected:
    void SetUp() override {
        KernelTest::SetUp();
        NTSTATUS status;
        serialDriver_ = serial::sim::LoadDriver();
        ASSERT_NE(serialDriver_, nullptr);
        driver_ = nt::hosted::LoadDriverModule(ORVIOXL3_MODULE, "orvioxl3", &status);
        ASSERT_NE(driver_, nullptr) << nt::hosted::StatusName(status);
    }

    void TearDown() override {
        // Readers still attached are removed as the platform would at shutdown.
        for (auto& port : ports_) {
            if (port != nullptr && port->PhysicalDevice()->AttachedDevice != nullptr) {
                nt::hosted::RemoveDevice(port->PhysicalDevice());
            }
        }
        ports_.clear();
        models_.clear();
        KernelTest::TearDown();
    }

    // Creates a simulated port and adds a reader on it; returns the port's index. `beforeAdd`
    // runs between the two, to arm faults for the addition only.
    NTSTATUS AddReader(size_t* index, void (*beforeAdd)() = nullptr) {
        auto line = std::make_shared<oxl::sim::Line>();
        models_.push_back(std::make_unique<oxl::sim::Oxlet3Reader>(line, oxl::sim::MakeCard("t1")));
        auto port = serial::sim::SimPort::Create(serialDriver_, static_cast<int>(ports_.size()) + 1,
                                                 line);
        EXPECT_NE(port, nullptr);
        if (beforeAdd != nullptr) beforeAdd();
        NTSTATUS status = nt::hosted::AddDevice(driver_, port->PhysicalDevice());
        ports_.push_back(std::move(port));
        *index = ports_.size() - 1;
        return status;
    }

    // Adds and starts a reader; fails the test if either step fails.
    size_t StartedReader() {
        size_t index = 0;
        EXPECT_EQ(AddReader(&index), STATUS_SUCCESS);
        EXPECT_EQ(nt::hosted::StartDevice(Pdo(index)), STATUS_SUCCESS);
        return index;
    }

    PDEVICE_OBJECT Pdo(size_t index) { return ports_[index]->PhysicalDevice(); }
    serial::sim::SimPort& Port(size_t index) { return *ports_[index]; }
    // The reader model on the port's line, for card and reader events.
    oxl::sim::Oxlet3Reader& Model(size_t index) { return *models_[index]; }

    PDEVICE_OBJECT Reader(size_t index) { return Pdo(index)->AttachedDevice; }

    PDEVICE_EXTENSION Extension(size_t index) {
        return static_cast<PDEVICE_EXTENSION>(Reader(index)->DeviceExtension);
    }

    std::u16string InterfaceName(size_t index) {
        const UNICODE_STRING& name = Extension(index)->InterfaceName;
        return std::u16string(name.Buffer, name.Length / sizeof(WCHAR));
    }

    std::unique_ptr<nt::hosted::ClientHandle> Open(size_t index, NTSTATUS expected = STATUS_SUCCESS) {
        std::unique_ptr<nt::hosted::ClientHandle> handle;
        EXPECT_EQ(nt::hosted::ClientHandle::Open(InterfaceName(index), &handle), expected);
        return handle;
    }

    // Reads a 32-bit attribute.
    static NTSTATUS GetAttribute(nt::hosted::ClientHandle& handle, ULONG tag,
                                 std::vector<UCHAR>* value, ULONG room = 64) {
        value->assign(room, 0);
        ULONG returned = 0;
        NTSTATUS status = handle.DeviceControl(IOCTL_SMARTCARD_GET_ATTRIBUTE, &tag, sizeof tag,
                                               value->data(), room, &returned);
        value->resize(returned);
        return status;
    }

    static ULONG AsUlong(const std::vector<UCHAR>& bytes) {
        ULONG value = 0;
        std::memcpy(&value, bytes.data(), bytes.size() < 4 ? bytes.size() : 4);
        return value;
    }

    // Entries of the event log with the code.
    static std::vector<nt::hosted::EventLogEntry> Events(NTSTATUS code) {
        std::vector<nt::hosted::EventLogEntry> found;
        for (auto& entry : nt::hosted::EventLog()) {
            if (entry.code == code) found.push_back(entry);
        }
        return found;
    }

    PDRIVER_OBJECT driver_ = nullptr;
    PDRIVER_OBJECT serialDriver_ = nullptr;
    std::vector<std::unique_ptr<oxl::sim::Oxlet3Reader>> models_;  // parallel to ports_
    std::vector<std::unique_ptr<serial::sim::SimPort>> ports_;
};
