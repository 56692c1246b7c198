// IFDHControl: SCardControl's codes SCARD_CTL_CODE(n), n from 2048 up, reach the driver's
// vendor requests as the smart-card control code of the same function number n.
#include <PCSC/reader.h>

#include "pcsc/channel_registry.h"
#include "pcsc/ifd_oxlet3.h"
#include "pcsc/ifd_result.h"

RESPONSECODE IFDHControl(DWORD Lun, DWORD dwControlCode, PUCHAR TxBuffer, DWORD TxLength,
                         PUCHAR RxBuffer, DWORD RxLength, LPDWORD pdwBytesReturned) {
    if (pdwBytesReturned == nullptr) return IFD_COMMUNICATION_ERROR;
    *pdwBytesReturned = 0;
    if (TxBuffer == nullptr && TxLength != 0) return IFD_COMMUNICATION_ERROR;
    auto channel = channels::Find(Lun);
    if (channel == nullptr) return IFD_NO_SUCH_DEVICE;
    // The function number is 12 bits wide in the driver's codes.
    if (dwControlCode < SCARD_CTL_CODE(0) || dwControlCode > SCARD_CTL_CODE(0xFFF)) {
        return IFD_ERROR_NOT_SUPPORTED;
    }
    size_t returned = 0;
    Outcome outcome =
        channel->Vendor(static_cast<std::uint32_t>(dwControlCode - SCARD_CTL_CODE(0)), TxBuffer,
                        TxLength, RxBuffer, RxBuffer == nullptr ? 0 : RxLength, &returned);
    if (outcome != Outcome::Ok) return IfdResult(outcome, EntryKind::Control);
    *pdwBytesReturned = returned;
    return IFD_SUCCESS;
}
