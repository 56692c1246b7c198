// IFDHTransmitToICC: a command APDU to the card, framed by the driver for T=0 or T=1.
#include "pcsc/channel_registry.h"
#include "pcsc/ifd_oxlet3.h"
#include "pcsc/ifd_result.h"

RESPONSECODE IFDHTransmitToICC(DWORD Lun, SCARD_IO_HEADER SendPci, PUCHAR TxBuffer, DWORD TxLength,
                               PUCHAR RxBuffer, PDWORD RxLength, PSCARD_IO_HEADER RecvPci) {
    if (RxLength == nullptr) return IFD_COMMUNICATION_ERROR;
    size_t room = RxBuffer == nullptr ? 0 : *RxLength;
    *RxLength = 0;
    if (TxBuffer == nullptr && TxLength != 0) return IFD_COMMUNICATION_ERROR;
    auto channel = channels::Find(Lun);
    if (channel == nullptr) return IFD_NO_SUCH_DEVICE;
    // pcscd numbers the protocols (0 is T=0, 1 is T=1) except raw, which keeps its mask.
    ReaderChannel::Protocol protocol;
    switch (SendPci.Protocol) {
        case 0:
            protocol = ReaderChannel::Protocol::T0;
            break;
        case 1:
            protocol = ReaderChannel::Protocol::T1;
            break;
        case SCARD_PROTOCOL_RAW:
            protocol = ReaderChannel::Protocol::Raw;
            break;
        default:
            return IFD_PROTOCOL_NOT_SUPPORTED;
    }
    Outcome outcome = channel->Transmit(protocol, TxBuffer, TxLength, RxBuffer, &room);
    if (outcome != Outcome::Ok) return IfdResult(outcome);
    *RxLength = room;
    if (RecvPci != nullptr) *RecvPci = SendPci;
    return IFD_SUCCESS;
}
