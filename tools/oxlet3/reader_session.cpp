/*
 * Brings up and tears down the hosted driver stack for one tool run, and passes control requests
 * to the reader through a client handle. Open builds the stack in a fixed order. Because the
 * session object exists from the start, any early return destroys it, and its destructor undoes
 * whatever was done so far. Control and Attribute rely on the handle that a successful Open leaves
 * in place.
 */
#include "reader_session.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "card/card_types.h"
#include "nt/hosted/kernel.h"
#include "nt/hosted/pnp.h"
#include "smclib/smclib.h"

std::string DefaultDriverPath() {
    // If the variable is set, its value is used as given, even when it is empty.
    if (const char* path = std::getenv("OXLET3_DRIVER")) return path;
    char self[PATH_MAX];
    // readlink adds no terminator, so the returned length bounds the string, and one byte of the
    // buffer is kept spare. If the link cannot be read, the bare module name is returned.
    ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) return "orvioxl3.so";
    std::string exe(self, static_cast<size_t>(length));
    // For /opt/x/bin/oxlet3 this gives /opt/x/bin, and the result is
    // /opt/x/bin/../lib/orvioxl3.so.
    std::string dir = exe.substr(0, exe.rfind('/'));
    return dir + "/../lib/orvioxl3.so";
}

std::unique_ptr<ReaderSession> ReaderSession::Open(const std::string& driverPath,
                                                   std::string* error) {
    // The kernel starts before the session exists. The session's destructor stops it, so every
    // return below that drops the session also stops the kernel.
    nt::hosted::StartKernel();
    std::unique_ptr<ReaderSession> session(new ReaderSession);
    PDRIVER_OBJECT serial = serial::sim::LoadDriver();
    NTSTATUS status = STATUS_SUCCESS;
    PDRIVER_OBJECT driver = nt::hosted::LoadDriverModule(driverPath, "orvioxl3", &status);
    if (serial == nullptr || driver == nullptr) {
        *error = "cannot load the driver module " + driverPath + " (" +
                 nt::hosted::StatusName(status) + ")";
        return nullptr;
    }
    // The reader model and the simulated port share one line, over which the port's traffic
    // reaches the model.
    auto line = std::make_shared<oxl::sim::Line>();
    session->model_ = std::make_unique<oxl::sim::Oxlet3Reader>(
        line, oxl::sim::MakeCard(oxl::sim::kDefaultCardType));
    session->port_ = serial::sim::SimPort::Create(serial, 1, line);
    if (session->port_ == nullptr) {
        *error = "cannot create the simulated port";
        return nullptr;
    }
    PDEVICE_OBJECT pdo = session->port_->PhysicalDevice();
    status = nt::hosted::AddDevice(driver, pdo);
    if (!NT_SUCCESS(status)) {
        *error = "adding the reader failed: " + nt::hosted::StatusName(status);
        return nullptr;
    }
    // Set as soon as the device is added, so that a failed start still removes it.
    session->added_ = true;
    status = nt::hosted::StartDevice(pdo);
    if (!NT_SUCCESS(status)) {
        *error = "starting the reader failed: " + nt::hosted::StatusName(status);
        return nullptr;
    }
    auto readers = nt::hosted::EnabledInterfaces(GUID_DEVINTERFACE_SMARTCARD_READER);
    if (readers.empty()) {
        *error = "the reader offers no interface";
        return nullptr;
    }
    status = nt::hosted::ClientHandle::Open(readers.front(), &session->handle_);
    if (!NT_SUCCESS(status)) {
        *error = "opening the reader failed: " + nt::hosted::StatusName(status);
        return nullptr;
    }
    return session;
}

// Teardown runs in reverse order: the handle closes first, the device is removed while its port
// still exists, then the port and the model go, and the kernel stops last.
ReaderSession::~ReaderSession() {
    if (handle_ != nullptr) handle_->Close();
    if (added_) nt::hosted::RemoveDevice(port_->PhysicalDevice());
    port_.reset();
    model_.reset();
    nt::hosted::StopKernel();
}

NTSTATUS ReaderSession::Control(ULONG code, const std::vector<unsigned char>& input, ULONG room,
                                std::vector<unsigned char>* output) {
    // The output is sized to room, then shrunk to what the driver reports returning: room 64 with
    // 19 bytes returned leaves 19.
    output->assign(room, 0);
    ULONG returned = 0;
    NTSTATUS status = handle_->DeviceControl(code, input.data(), static_cast<ULONG>(input.size()),
                                             room ? output->data() : nullptr, room, &returned);
    output->resize(returned);
    return status;
}

bool ReaderSession::Attribute(ULONG tag, std::vector<unsigned char>* value, NTSTATUS* status) {
    std::vector<unsigned char> input(sizeof tag);
    // The tag goes in as little-endian bytes, one for each byte of a ULONG; the value comes back
    // in up to 256 bytes.
    for (size_t i = 0; i < sizeof tag; ++i) input[i] = static_cast<unsigned char>(tag >> (8 * i));
    *status = Control(IOCTL_SMARTCARD_GET_ATTRIBUTE, input, 256, value);
    return NT_SUCCESS(*status);
}
