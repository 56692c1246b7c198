/*
 * Brings up one reader for a client. Open takes a hold on the shared driver stack and a free port
 * number, builds a simulated or POSIX port, adds and starts the reader driver on the port's
 * physical device, finds the reader's smart-card interface and opens a handle to it. Each failing
 * step returns null with *error, and the destructor undoes only the steps that were reached, using
 * handle_, added_ and portNumber_ as markers. Control, ControlAsync and Attribute send
 * device-control requests through that handle.
 */
#include "client/reader_session.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "card/card_types.h"
#include "nt/hosted/pnp.h"
#include "smclib/smclib.h"

std::string DefaultDriverPath() {
    // The environment variable wins; otherwise the path is built from the executable's own
    // location.
    if (const char* path = std::getenv("OXLET3_DRIVER")) return path;
    char self[PATH_MAX];
    // readlink adds no terminating zero, so the string below is built from the returned length.
    ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) return "orvioxl3.so";
    std::string exe(self, static_cast<size_t>(length));
    // For /opt/x/bin/tool, dir is /opt/x/bin and the result is /opt/x/bin/../lib/orvioxl3.so.
    std::string dir = exe.substr(0, exe.rfind('/'));
    return dir + "/../lib/orvioxl3.so";
}

std::unique_ptr<ReaderSession> ReaderSession::Open(const std::string& driverPath,
                                                   const PortChoice& port, std::string* error,
                                                   const nt::hosted::KernelOptions& kernelOptions) {
    std::unique_ptr<ReaderSession> session(new ReaderSession);
    session->stack_ = DriverStack::Hold(driverPath, kernelOptions, error);
    // Returning null destroys the partly built session, and its destructor skips the steps that
    // were not reached.
    if (session->stack_ == nullptr) return nullptr;
    session->portNumber_ = session->stack_->TakePortNumber();
    if (port.simulated) {
        auto line = std::make_shared<oxl::sim::Line>();
        session->model_ =
            std::make_unique<oxl::sim::Oxlet3Reader>(line, oxl::sim::MakeCard(port.card));
        session->simPort_ = serial::sim::SimPort::Create(session->stack_->SimPortDriver(),
                                                         session->portNumber_, line);
    } else {
        session->posixPort_ = serial::posix::PosixPort::Create(
            session->stack_->PosixPortDriver(), session->portNumber_, port.devicePath);
    }
    if (session->simPort_ == nullptr && session->posixPort_ == nullptr) {
        *error = "cannot create the port";
        return nullptr;
    }
    PDEVICE_OBJECT pdo = session->PhysicalDevice();
    NTSTATUS status = nt::hosted::AddDevice(session->stack_->ReaderDriver(), pdo);
    if (!NT_SUCCESS(status)) {
        *error = "adding the reader failed: " + nt::hosted::StatusName(status);
        return nullptr;
    }
    // This is set before StartDevice so that a failed start still removes the device in the
    // destructor.
    session->added_ = true;
    status = nt::hosted::StartDevice(pdo);
    if (!NT_SUCCESS(status)) {
        *error = "starting the reader failed: " + nt::hosted::StatusName(status);
        return nullptr;
    }
    // Only interfaces of this session's own physical device are asked for, so concurrent sessions
    // each find their own reader.
    auto readers = nt::hosted::EnabledInterfaces(GUID_DEVINTERFACE_SMARTCARD_READER, pdo);
    if (readers.empty()) {
        *error = "no reader answers on the port";
        return nullptr;
    }
    session->interface_ = readers.front();
    status = nt::hosted::ClientHandle::Open(session->interface_, &session->handle_);
    if (!NT_SUCCESS(status)) {
        *error = "opening the reader failed: " + nt::hosted::StatusName(status);
        return nullptr;
    }
    return session;
}

PDEVICE_OBJECT ReaderSession::PhysicalDevice() const {
    return simPort_ != nullptr ? simPort_->PhysicalDevice() : posixPort_->PhysicalDevice();
}

ReaderSession::~ReaderSession() {
    // Teardown runs in the reverse order of Open: handle, device, ports, model, then port number.
    // stack_ is released last because it is the first member declared.
    if (handle_ != nullptr) handle_->Close();
    if (added_) nt::hosted::RemoveDevice(PhysicalDevice());
    simPort_.reset();
    posixPort_.reset();
    model_.reset();
    if (portNumber_ != 0) stack_->ReleasePortNumber(portNumber_);
}

bool ReaderSession::ReaderOffered() const {
    return nt::hosted::InterfaceEnabled(interface_);
}

std::unique_ptr<nt::hosted::PendingRequest> ReaderSession::ControlAsync(ULONG code) {
    return handle_->DeviceControlAsync(code, nullptr, 0, nullptr, 0);
}

NTSTATUS ReaderSession::Control(ULONG code, const std::vector<unsigned char>& input, ULONG room,
                                std::vector<unsigned char>* output) {
    // The output is sized to room before the call and cut to the bytes returned after it; with
    // room 0, no buffer pointer is passed.
    output->assign(room, 0);
    ULONG returned = 0;
    NTSTATUS status = handle_->DeviceControl(code, input.data(), static_cast<ULONG>(input.size()),
                                             room ? output->data() : nullptr, room, &returned);
    output->resize(returned);
    return status;
}

bool ReaderSession::Attribute(ULONG tag, std::vector<unsigned char>* value, NTSTATUS* status) {
    std::vector<unsigned char> input(sizeof tag);
    // The tag goes in least significant byte first: a tag of 0x0102 gives bytes 02 01 and then
    // zeros.
    for (size_t i = 0; i < sizeof tag; ++i) input[i] = static_cast<unsigned char>(tag >> (8 * i));
    *status = Control(IOCTL_SMARTCARD_GET_ATTRIBUTE, input, 256, value);
    return NT_SUCCESS(*status);
}
