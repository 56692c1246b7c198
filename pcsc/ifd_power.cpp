// IFDHPowerICC and IFDHSetProtocolParameters: card power, reset and ATR; protocol selection,
// whose parameters the driver negotiates from the ATR (pcscd passes no PTS values).
#include <cstring>

#include "pcsc/channel_registry.h"
#include "pcsc/ifd_oxlet3.h"
#include "pcsc/ifd_result.h"

RESPONSECODE IFDHPowerICC(DWORD Lun, DWORD Action, PUCHAR Atr, PDWORD AtrLength) {
    if (AtrLength == nullptr) return IFD_COMMUNICATION_ERROR;
    // A null Atr counts as zero room. Any non-empty ATR then fails with
    // IFD_ERROR_INSUFFICIENT_BUFFER, while an empty answer still succeeds.
    const DWORD room = Atr == nullptr ? 0 : *AtrLength;
    *AtrLength = 0;
    auto channel = channels::Find(Lun);
    if (channel == nullptr) return IFD_NO_SUCH_DEVICE;
    ReaderChannel::PowerAction action;
    // IFD_RESET asks for a warm reset, which the channel turns into a cold one when the card is
    // not powered.
    switch (Action) {
        case IFD_POWER_UP:
            action = ReaderChannel::PowerAction::ColdReset;
            break;
        case IFD_RESET:
            action = ReaderChannel::PowerAction::WarmReset;
            break;
        case IFD_POWER_DOWN:
            action = ReaderChannel::PowerAction::Down;
            break;
        default:
            return IFD_NOT_SUPPORTED;
    }
    std::vector<std::uint8_t> atr;
    Outcome outcome = channel->Power(action, &atr);
    // With EntryKind::Power, the outcomes NoCard, Timeout and Failed all come back as
    // IFD_ERROR_POWER_ACTION.
    if (outcome != Outcome::Ok) return IfdResult(outcome, EntryKind::Power);
    // The ATR is copied only when it fits. With 20 bytes of room and a 25-byte ATR, nothing is
    // written and *AtrLength stays 0.
    if (atr.size() > room) return IFD_ERROR_INSUFFICIENT_BUFFER;
    if (!atr.empty()) std::memcpy(Atr, atr.data(), atr.size());
    *AtrLength = atr.size();
    return IFD_SUCCESS;
}

RESPONSECODE IFDHSetProtocolParameters(DWORD Lun, DWORD Protocol, UCHAR Flags, UCHAR PTS1,
                                       UCHAR PTS2, UCHAR PTS3) {
    (void)Flags, (void)PTS1, (void)PTS2, (void)PTS3;
    auto channel = channels::Find(Lun);
    if (channel == nullptr) return IFD_NO_SUCH_DEVICE;
    // Only the single T=0 and T=1 masks match. A combined mask such as T0|T1 falls to the default
    // and is refused without asking the driver.
    switch (Protocol) {
        case SCARD_PROTOCOL_T0:
            return IfdResult(channel->SelectProtocol(ReaderChannel::Protocol::T0));
        case SCARD_PROTOCOL_T1:
            return IfdResult(channel->SelectProtocol(ReaderChannel::Protocol::T1));
        default:
            return IFD_PROTOCOL_NOT_SUPPORTED;
    }
}
