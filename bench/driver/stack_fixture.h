// The whole driver stack for benchmarks: hosted kernel, driver module, simulated port with a
// paced line, the Oxlet3 reader model and a card, the reader started and opened.
#pragma once

#include <cstring>
#include <memory>
#include <vector>

#include "card/card.h"
#include "nt/hosted/client.h"
#include "nt/hosted/kernel.h"
#include "nt/hosted/pnp.h"
#include "oxlet3/reader.h"
#include "serial/sim_port.h"
#include "smclib/smclib.h"

// Owns one complete stack for a benchmark; check Ok() before calling Power, SetProtocol, Transmit
// or Handle, because handle_ stays empty when any start-up step fails.
class BenchStack {
public:
    BenchStack(std::unique_ptr<oxl::sim::Card> card, bool paced) {
        nt::hosted::StartKernel();
        NTSTATUS status;
        PDRIVER_OBJECT serial = serial::sim::LoadDriver();
        PDRIVER_OBJECT driver = nt::hosted::LoadDriverModule(ORVIOXL3_MODULE, "orvioxl3", &status);
        line_ = std::make_shared<oxl::sim::Line>();
        line_->SetPacing(paced);
        model_ = std::make_unique<oxl::sim::Oxlet3Reader>(line_, std::move(card));
        port_ = serial::sim::SimPort::Create(serial, 1, line_);
        // The && chain stops at the first failure, so a failed AddDevice skips StartDevice and
        // OpenDevice.
        ok_ = serial != nullptr && driver != nullptr && port_ != nullptr &&
              NT_SUCCESS(nt::hosted::AddDevice(driver, port_->PhysicalDevice())) &&
              NT_SUCCESS(nt::hosted::StartDevice(port_->PhysicalDevice())) &&
              NT_SUCCESS(nt::hosted::ClientHandle::OpenDevice(port_->PhysicalDevice(), &handle_));
    }

    // Tears down in reverse: the client handle closes before the device is removed, and removal
    // runs only when something is attached to the port's physical device; the kernel stops last.
    ~BenchStack() {
        handle_.reset();
        if (port_ != nullptr && port_->PhysicalDevice()->AttachedDevice != nullptr) {
            nt::hosted::RemoveDevice(port_->PhysicalDevice());
        }
        port_.reset();
        model_.reset();
        nt::hosted::StopKernel();
    }

    bool Ok() const { return ok_; }

    NTSTATUS Power(ULONG operation) {
        // The answer to reset lands in this local buffer and is dropped; callers get only the
        // status.
        unsigned char atr[64];
        ULONG returned;
        return handle_->DeviceControl(IOCTL_SMARTCARD_POWER, &operation, sizeof operation, atr,
                                      sizeof atr, &returned);
    }

    NTSTATUS SetProtocol(ULONG protocols) {
        ULONG selected;
        ULONG returned;
        return handle_->DeviceControl(IOCTL_SMARTCARD_SET_PROTOCOL, &protocols, sizeof protocols,
                                      &selected, sizeof selected, &returned);
    }

    // Sends one APDU in `protocol`; *answer gets the response with its status word.
    NTSTATUS Transmit(ULONG protocol, const std::vector<unsigned char>& apdu,
                      std::vector<unsigned char>* answer) {
        // The request is an SCARD_IO_REQUEST header followed by the APDU, so a 7-byte SELECT makes
        // sizeof(SCARD_IO_REQUEST) + 7 bytes.
        std::vector<unsigned char> request(sizeof(SCARD_IO_REQUEST) + apdu.size());
        SCARD_IO_REQUEST header{protocol, sizeof(SCARD_IO_REQUEST)};
        std::memcpy(request.data(), &header, sizeof header);
        std::memcpy(request.data() + sizeof header, apdu.data(), apdu.size());
        // Room for the header plus 1024 response bytes; after the call it is cut to the returned
        // length, so a 257-byte answer leaves sizeof(SCARD_IO_REQUEST) + 257 bytes.
        answer->assign(sizeof(SCARD_IO_REQUEST) + 1024, 0);
        ULONG returned = 0;
        NTSTATUS status = handle_->DeviceControl(
            IOCTL_SMARTCARD_TRANSMIT, request.data(), static_cast<ULONG>(request.size()),
            answer->data(), static_cast<ULONG>(answer->size()), &returned);
        answer->resize(returned);
        return status;
    }

    oxl::sim::Line& Line() { return *line_; }
    oxl::sim::Oxlet3Reader& Model() { return *model_; }
    nt::hosted::ClientHandle& Handle() { return *handle_; }

private:
    std::shared_ptr<oxl::sim::Line> line_;
    std::unique_ptr<oxl::sim::Oxlet3Reader> model_;
    std::unique_ptr<serial::sim::SimPort> port_;
    std::unique_ptr<nt::hosted::ClientHandle> handle_;
    // Set only by the constructor's start-up chain.
    bool ok_ = false;
};
