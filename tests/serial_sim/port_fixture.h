// A running kernel with the simulated serial driver, one port on a line and an open handle to
// it, with helpers to send the port's requests as a client or as a driver above it would.
#pragma once

#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

#include "kernel_fixture.h"
#include "line/line.h"
#include "nt/hosted/client.h"
#include "serial/ntddser.h"
#include "serial/sim_port.h"

// A request sent to the port the way a driver above sends it: its own request, its buffer as
// the system buffer, a completion routine that records the level it ran at and keeps the
// request until the test frees it. Cancelling is safe until destruction.
class PortRequest {
public:
    static std::unique_ptr<PortRequest> Read(PDEVICE_OBJECT port, ULONG length) {
        std::unique_ptr<PortRequest> request(new PortRequest(port, length));
        PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(request->irp_);
        next->MajorFunction = IRP_MJ_READ;
        next->Parameters.Read.Length = length;
        return request;
    }

    static std::unique_ptr<PortRequest> Control(PDEVICE_OBJECT port, ULONG code,
                                                std::vector<UCHAR> input, ULONG outputLength) {
        ULONG size = static_cast<ULONG>(std::max<size_t>(input.size(), outputLength));
        std::unique_ptr<PortRequest> request(new PortRequest(port, size));
        if (!input.empty()) std::memcpy(request->buffer_.data(), input.data(), input.size());
        PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(request->irp_);
        next->MajorFunction = IRP_MJ_DEVICE_CONTROL;
        next->Parameters.DeviceIoControl.IoControlCode = code;
        next->Parameters.DeviceIoControl.InputBufferLength = static_cast<ULONG>(input.size());
        next->Parameters.DeviceIoControl.OutputBufferLength = outputLength;
        return request;
    }

    // A request still pending (a failed test) is cancelled first, so the test ends.
    ~PortRequest() {
        if (!Wait(0)) Cancel();
        Wait(-1);
        IoFreeIrp(irp_);
    }

    NTSTATUS Send() {
        IoSetCompletionRoutine(irp_, Done, this, TRUE, TRUE, TRUE);
        return IoCallDriver(port_, irp_);
    }
    bool Cancel() { return IoCancelIrp(irp_) != FALSE; }
    // Sends it with no system buffer, as a faulty caller might.
    void DropBuffer() { irp_->AssociatedIrp.SystemBuffer = nullptr; }
    // True once completed; waits at most `ms` (negative: no limit).
    bool Wait(long ms) {
        LARGE_INTEGER timeout{ms == 0 ? 0 : -static_cast<LONGLONG>(ms) * 10000};
        return KeWaitForSingleObject(&done_, Executive, KernelMode, FALSE, ms < 0 ? nullptr : &timeout) ==
               STATUS_SUCCESS;
    }
    NTSTATUS Status() const { return irp_->IoStatus.Status; }
    ULONG_PTR Information() const { return irp_->IoStatus.Information; }
    std::vector<UCHAR> Data() const {
        return std::vector<UCHAR>(buffer_.begin(), buffer_.begin() + static_cast<long>(Information()));
    }
    ULONG Events() const {
        ULONG events;
        std::memcpy(&events, buffer_.data(), sizeof events);
        return events;
    }
    KIRQL CompletionIrql() const { return irql_; }

private:
    PortRequest(PDEVICE_OBJECT port, ULONG size) : port_(port), buffer_(size == 0 ? 1 : size) {
        KeInitializeEvent(&done_, NotificationEvent, FALSE);
        irp_ = IoAllocateIrp(port->StackSize, FALSE);
        irp_->AssociatedIrp.SystemBuffer = buffer_.data();
    }

    static NTSTATUS Done(PDEVICE_OBJECT, PIRP, PVOID context) {
        auto* self = static_cast<PortRequest*>(context);
        self->irql_ = KeGetCurrentIrql();
        KeSetEvent(&self->done_, IO_NO_INCREMENT, FALSE);
        return STATUS_MORE_PROCESSING_REQUIRED;
    }

    PDEVICE_OBJECT port_;
    std::vector<UCHAR> buffer_;
    PIRP irp_ = nullptr;
    KEVENT done_;
    KIRQL irql_ = PASSIVE_LEVEL;
};

class PortTest : public KernelTest {
protected:
    void SetUp() override {
        KernelTest::SetUp();
        driver_ = serial::sim::LoadDriver();
        ASSERT_NE(driver_, nullptr);
        line_ = std::make_shared<oxl::sim::Line>();
        port_ = serial::sim::SimPort::Create(driver_, 1, line_);
        ASSERT_NE(port_, nullptr);
        ASSERT_EQ(nt::hosted::ClientHandle::OpenDevice(Device(), &handle_), STATUS_SUCCESS);
    }

    void TearDown() override {
        handle_.reset();
        port_.reset();
        KernelTest::TearDown();
    }

    PDEVICE_OBJECT Device() const { return port_->PhysicalDevice(); }

    NTSTATUS Control(ULONG code, const void* input = nullptr, ULONG inputLength = 0,
                     void* output = nullptr, ULONG outputLength = 0) {
        return handle_->DeviceControl(code, input, inputLength, output, outputLength, nullptr);
    }
    template <typename T>
    NTSTATUS Set(ULONG code, const T& value) {
        return Control(code, &value, sizeof value);
    }
    template <typename T>
    T Get(ULONG code) {
        T value{};
        EXPECT_EQ(Control(code, nullptr, 0, &value, sizeof value), STATUS_SUCCESS);
        return value;
    }

    // 9600 bit/s, 8 data bits, even parity, 2 stop bits on both ends, as the reader runs.
    void ReaderLineSettings() {
        ASSERT_EQ(Set(IOCTL_SERIAL_SET_BAUD_RATE, SERIAL_BAUD_RATE{9600}), STATUS_SUCCESS);
        ASSERT_EQ(Set(IOCTL_SERIAL_SET_LINE_CONTROL, SERIAL_LINE_CONTROL{STOP_BITS_2, EVEN_PARITY, 8}),
                  STATUS_SUCCESS);
        line_->Configure(oxl::sim::Side::Device,
                         {9600, 8, oxl::sim::Parity::Even, oxl::sim::StopBits::Two});
    }

    NTSTATUS SetTimeouts(ULONG interval, ULONG multiplier, ULONG constant) {
        return Set(IOCTL_SERIAL_SET_TIMEOUTS, SERIAL_TIMEOUTS{interval, multiplier, constant, 0, 0});
    }

    NTSTATUS Write(std::vector<UCHAR> bytes) {
        ULONG written = 0;
        return handle_->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written);
    }

    std::vector<UCHAR> Read(ULONG length, NTSTATUS* status) {
        std::vector<UCHAR> bytes(length);
        ULONG got = 0;
        *status = handle_->Read(bytes.data(), length, &got);
        bytes.resize(got);
        return bytes;
    }

    // Bytes arriving from the device end, the first `after` from now, the others `gap` apart.
    void DeviceSends(std::vector<UCHAR> bytes, std::chrono::milliseconds after = {},
                     std::chrono::milliseconds gap = {}) {
        oxl::sim::Time at = oxl::sim::Now() + after;
        for (UCHAR byte : bytes) {
            line_->Send(oxl::sim::Side::Device, std::span(&byte, 1), at);
            at += gap;
        }
    }

    std::string Trace() { return oxl::sim::FormatTrace(line_->Trace()); }

    PDRIVER_OBJECT driver_ = nullptr;
    std::shared_ptr<oxl::sim::Line> line_;
    std::unique_ptr<serial::sim::SimPort> port_;
    std::unique_ptr<nt::hosted::ClientHandle> handle_;
};

// Milliseconds since `start` on the kernel clock.
inline long ElapsedMs(oxl::sim::Time start) {
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(oxl::sim::Now() - start).count());
}
