// A posix port over a pseudo-terminal whose other end the test holds, and requests built the
// way a reader driver builds them.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "kernel_fixture.h"
#include "nt/hosted/client.h"
#include "nt/hosted/pnp.h"
#include "serial/ntddser.h"
#include "serial/posix_port.h"

// A pseudo-terminal pair: the port opens `path`; the test reads and writes `master`.
struct PtyPair {
    int master = -1;
    std::string path;

    PtyPair() {
        master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return;
        path = ptsname(master);
    }
    ~PtyPair() { HangUp(); }
    // Closing the master hangs the line up for the port's side.
    void HangUp() {
        if (master >= 0) close(master);
        master = -1;
    }
    void Send(const std::vector<UCHAR>& bytes) const {
        ASSERT_EQ(write(master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    // Reads what arrives within `ms` until `count` bytes are there.
    std::vector<UCHAR> Receive(size_t count, int ms = 2000) const {
        std::vector<UCHAR> bytes;
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (bytes.size() < count && std::chrono::steady_clock::now() < end) {
            pollfd fd{master, POLLIN, 0};
            if (poll(&fd, 1, 50) <= 0) continue;
            UCHAR chunk[512];
            ssize_t got = read(master, chunk, sizeof chunk);
            if (got > 0) bytes.insert(bytes.end(), chunk, chunk + got);
        }
        return bytes;
    }
};

// A read or write request sent to the port from a thread of its own, built as a reader driver
// builds it; it stays allocated until the test has seen its end, so it can be cancelled at
// any time.
class PortTransfer {
public:
    PortTransfer(PDEVICE_OBJECT port, UCHAR major, std::vector<UCHAR> data, ULONG length)
        : buffer_(std::move(data)) {
        if (buffer_.size() < length) buffer_.resize(length);
        KeInitializeEvent(&done_, NotificationEvent, FALSE);
        irp_ = IoAllocateIrp(port->StackSize, FALSE);
        PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp_);
        next->MajorFunction = major;
        if (major == IRP_MJ_READ) {
            next->Parameters.Read.Length = length;
        } else {
            next->Parameters.Write.Length = length;
        }
        irp_->AssociatedIrp.SystemBuffer = buffer_.data();
        IoSetCompletionRoutine(irp_, Done, this, TRUE, TRUE, TRUE);
        started_ = std::chrono::steady_clock::now();
        thread_ = std::thread([this, port] { IoCallDriver(port, irp_); });
    }
    ~PortTransfer() {
        Wait(-1);
        thread_.join();
        IoFreeIrp(irp_);
    }
    // True once the port has completed the request.
    bool Wait(long ms) {
        LARGE_INTEGER timeout{-static_cast<LONGLONG>(ms) * 10000};
        return KeWaitForSingleObject(&done_, Executive, KernelMode, FALSE,
                                     ms < 0 ? nullptr : &timeout) == STATUS_SUCCESS;
    }
    void Cancel() { IoCancelIrp(irp_); }
    NTSTATUS Status() const { return status_; }
    ULONG Count() const { return static_cast<ULONG>(count_); }
    std::vector<UCHAR> Data() const { return {buffer_.begin(), buffer_.begin() + count_}; }
    // Time from the start to the completion.
    std::chrono::milliseconds Elapsed() const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(finished_ - started_);
    }

private:
    static NTSTATUS Done(PDEVICE_OBJECT, PIRP irp, PVOID context) {
        auto* self = static_cast<PortTransfer*>(context);
        self->finished_ = std::chrono::steady_clock::now();
        self->status_ = irp->IoStatus.Status;
        self->count_ = irp->IoStatus.Information;
        KeSetEvent(&self->done_, IO_NO_INCREMENT, FALSE);
        return STATUS_MORE_PROCESSING_REQUIRED;  // the test frees the request
    }

    std::vector<UCHAR> buffer_;
    KEVENT done_;
    PIRP irp_;
    std::thread thread_;
    std::chrono::steady_clock::time_point started_;
    std::chrono::steady_clock::time_point finished_;
    NTSTATUS status_ = STATUS_PENDING;
    ULONG_PTR count_ = 0;
};

// A running kernel with the posix driver and one port over a pseudo-terminal, opened.
class PortTest : public KernelTest {
protected:
    void SetUp() override {
        KernelTest::SetUp();
        ASSERT_FALSE(pty_.path.empty());
        driver_ = serial::posix::LoadDriver();
        ASSERT_NE(driver_, nullptr);
        port_ = serial::posix::PosixPort::Create(driver_, 1, pty_.path, Options());
        ASSERT_NE(port_, nullptr);
        ASSERT_EQ(nt::hosted::ClientHandle::OpenDevice(Device(), &handle_), STATUS_SUCCESS);
    }
    void TearDown() override {
        handle_.reset();
        port_.reset();
        if (driver_ != nullptr) nt::hosted::UnloadDriver(driver_);
        KernelTest::TearDown();
    }
    virtual serial::posix::PosixPortOptions Options() { return {}; }

    PDEVICE_OBJECT Device() const { return port_->PhysicalDevice(); }

    NTSTATUS Control(ULONG code, const void* input = nullptr, ULONG inputLength = 0,
                     void* output = nullptr, ULONG outputLength = 0) {
        ULONG returned = 0;
        return handle_->DeviceControl(code, input, inputLength, output, outputLength, &returned);
    }
    template <typename Block>
    NTSTATUS Set(ULONG code, const Block& block) {
        return Control(code, &block, sizeof block);
    }
    template <typename Block>
    NTSTATUS Get(ULONG code, Block* block) {
        return Control(code, nullptr, 0, block, sizeof *block);
    }
    NTSTATUS SetTimeouts(ULONG interval, ULONG multiplier, ULONG constant, ULONG writeConstant = 0) {
        return Set(IOCTL_SERIAL_SET_TIMEOUTS,
                   SERIAL_TIMEOUTS{interval, multiplier, constant, 0, writeConstant});
    }
    std::unique_ptr<PortTransfer> Read(ULONG length) {
        return std::make_unique<PortTransfer>(Device(), IRP_MJ_READ, std::vector<UCHAR>{}, length);
    }
    std::unique_ptr<PortTransfer> Write(std::vector<UCHAR> bytes) {
        auto length = static_cast<ULONG>(bytes.size());
        return std::make_unique<PortTransfer>(Device(), IRP_MJ_WRITE, std::move(bytes), length);
    }

    PtyPair pty_;
    PDRIVER_OBJECT driver_ = nullptr;
    std::unique_ptr<serial::posix::PosixPort> port_;
    std::unique_ptr<nt::hosted::ClientHandle> handle_;
};
