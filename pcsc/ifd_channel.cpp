// IFDHCreateChannelByName, IFDHCreateChannel, IFDHCloseChannel: a reader device added,
// started and opened per Lun, and closed and removed again.
#include <string>

#include "pcsc/channel_registry.h"
#include "pcsc/handler_log.h"
#include "pcsc/ifd_oxlet3.h"

RESPONSECODE IFDHCreateChannelByName(DWORD Lun, LPSTR DeviceName) {
    if (DeviceName == nullptr) return IFD_COMMUNICATION_ERROR;
    std::string error;
    if (channels::Open(Lun, DeviceName, &error) == channels::OpenResult::Opened) return IFD_SUCCESS;
    HandlerLog("Lun %lx: cannot open the reader on %s: %s", Lun, DeviceName, error.c_str());
    return IFD_COMMUNICATION_ERROR;
}

RESPONSECODE IFDHCreateChannel(DWORD Lun, DWORD Channel) {
    // Channel n is COM n, the n-th serial port.
    if (Channel == 0 || Channel > 256) {
        HandlerLog("Lun %lx: no serial port for channel %lu", Lun, Channel);
        return IFD_COMMUNICATION_ERROR;
    }
    std::string device = "/dev/ttyS" + std::to_string(Channel - 1);
    return IFDHCreateChannelByName(Lun, device.data());
}

RESPONSECODE IFDHCloseChannel(DWORD Lun) {
    if (auto channel = channels::Find(Lun)) {
        // The card goes unpowered before its reader is taken away.
        std::vector<std::uint8_t> none;
        bool present = false;
        if (channel->Presence(&present) == Outcome::Ok && present) {
            channel->Power(ReaderChannel::PowerAction::Down, &none);
        }
    }
    return channels::Close(Lun) ? IFD_SUCCESS : IFD_NO_SUCH_DEVICE;
}
