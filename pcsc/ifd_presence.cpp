// IFDHICCPresence, and the event-driven presence pcscd's event thread runs: a wait on the
// driver's presence and absence requests that wakes as soon as the card comes or goes.
#include "pcsc/channel_registry.h"
#include "pcsc/ifd_oxlet3.h"
#include "pcsc/ifd_result.h"

RESPONSECODE IFDHICCPresence(DWORD Lun) {
    auto channel = channels::Find(Lun);
    if (channel == nullptr) return IFD_NO_SUCH_DEVICE;
    bool present = false;
    Outcome outcome = channel->Presence(&present);
    if (outcome != Outcome::Ok) return IfdResult(outcome);
    return present ? IFD_ICC_PRESENT : IFD_ICC_NOT_PRESENT;
}

RESPONSECODE OxletWaitForCardEvent(DWORD Lun, int timeoutMs) {
    auto channel = channels::Find(Lun);
    if (channel == nullptr) return IFD_NO_SUCH_DEVICE;
    return IfdResult(channel->WaitForCardEvent(timeoutMs));
}

RESPONSECODE OxletStopCardEvents(DWORD Lun) {
    auto channel = channels::Find(Lun);
    if (channel == nullptr) return IFD_NO_SUCH_DEVICE;
    channel->StopWaiting();
    return IFD_SUCCESS;
}
