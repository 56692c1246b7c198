// Card power-down, cold and warm reset through the reader's command mode, and the answer to
// reset collected in card mode.
#include <cstring>

#include "orvioxl3.h"
#include "serial_io.h"

namespace {

// Command bytes written to the reader: step 1 always sends kPowerOff, and step 5 sends kColdReset
// or kWarmReset according to the operation.
constexpr UCHAR kPowerOff = 'O';
constexpr UCHAR kColdReset = 'C';
constexpr UCHAR kWarmReset = 'W';
// More ATR bytes than this and the card is refused.
constexpr ULONG kAtrLimit = 33;
// Step 8 reads up to 101 times: the first read plus 100 retries. If each empty read lasts its 50
// ms time-out, an ATR that never completes gives up after about 5 s.
constexpr ULONG kAtrReadRetries = 100;
constexpr ULONG kAtrReadTimeoutMs = 50;

// KeDelayExecutionThread takes a negative count of 100 ns units as a relative wait. For example,
// 1000 µs becomes -10000.
void SleepMicroseconds(ULONG microseconds) {
    if (microseconds == 0) return;
    LARGE_INTEGER interval{-10LL * microseconds};
    KeDelayExecutionThread(KernelMode, FALSE, &interval);
}

// The reply length is set to zero so that this exchange only writes.
NTSTATUS WriteByte(PSMARTCARD_EXTENSION sc, UCHAR byte) {
    sc->SmartcardRequest.Buffer[0] = byte;
    sc->SmartcardRequest.BufferLength = 1;
    sc->SmartcardReply.BufferLength = 0;
    sc->ReaderExtension->SerialIoControlCode = SMARTCARD_WRITE;
    return SerialIo(sc);
}

// SerialIo leaves the number of bytes that arrived in SmartcardReply.BufferLength, which step 8
// reads back.
NTSTATUS Read(PSMARTCARD_EXTENSION sc, ULONG count) {
    sc->SmartcardRequest.BufferLength = 0;
    sc->SmartcardReply.BufferLength = count;
    sc->ReaderExtension->SerialIoControlCode = SMARTCARD_READ;
    return SerialIo(sc);
}

// In the sequence, each command byte is sent with RTS cleared, and RTS is asserted again
// afterwards.
NTSTATUS SetRts(PSMARTCARD_EXTENSION sc, bool asserted) {
    sc->SmartcardReply.BufferLength = 0;
    return SerialControl(sc, asserted ? IOCTL_SERIAL_SET_RTS : IOCTL_SERIAL_CLR_RTS, nullptr, 0);
}

// Reads CurrentState under the spin lock that card tracking holds while it changes the state.
ULONG CardState(PSMARTCARD_EXTENSION sc) {
    KIRQL irql;
    KeAcquireSpinLock(&sc->OsData->SpinLock, &irql);
    ULONG state = sc->ReaderCapabilities.CurrentState;
    KeReleaseSpinLock(&sc->OsData->SpinLock, irql);
    return state;
}

// Only lowers the state: a card above SCARD_PRESENT drops to it, and an absent or unknown card
// keeps its state. No protocol stays selected.
NTSTATUS FinishPowerDown(PSMARTCARD_EXTENSION sc) {
    KIRQL irql;
    KeAcquireSpinLock(&sc->OsData->SpinLock, &irql);
    if (sc->ReaderCapabilities.CurrentState > SCARD_PRESENT) {
        sc->ReaderCapabilities.CurrentState = SCARD_PRESENT;
    }
    KeReleaseSpinLock(&sc->OsData->SpinLock, irql);
    sc->CardCapabilities.Protocol.Selected = 0;
    return STATUS_SUCCESS;
}

// The ATR goes to the caller only when the library request in progress is a power request
// with a reply buffer, and only within that buffer: the driver also resets the card for its
// own reasons (sleep, wake, a failed protocol change), when the reply buffer, if any, belongs
// to another request.
NTSTATUS ReturnAtr(PSMARTCARD_EXTENSION sc) {
    if (sc->IoRequest.ReplyBuffer == nullptr || sc->MajorIoControlCode != IOCTL_SMARTCARD_POWER) {
        return STATUS_SUCCESS;
    }
    ULONG length = sc->CardCapabilities.ATR.Length;
    // If the buffer is too small, the request fails with STATUS_BUFFER_TOO_SMALL even though the
    // card has already been reset.
    if (sc->IoRequest.ReplyBufferLength < length) return STATUS_BUFFER_TOO_SMALL;
    std::memcpy(sc->IoRequest.ReplyBuffer, sc->CardCapabilities.ATR.Buffer, length);
    *sc->IoRequest.Information = length;
    return STATUS_SUCCESS;
}

// Absence is checked first, so a card pulled mid-reset reports STATUS_MEDIA_CHANGED even when the
// sequence itself failed. The two stop bits and even parity set by ReaderCardPower stay unless the
// parsed ATR asks otherwise.
NTSTATUS CompleteReset(PSMARTCARD_EXTENSION sc, NTSTATUS status) {
    if (CardState(sc) <= SCARD_ABSENT) return STATUS_MEDIA_CHANGED;  // pulled during the reset
    if (!NT_SUCCESS(status)) return status;
    PREADER_EXTENSION reader = sc->ReaderExtension;
    if (sc->CardCapabilities.InversConvention) reader->LineControl.Parity = ODD_PARITY;
    if (sc->CardCapabilities.PtsData.StopBits == 1) reader->LineControl.StopBits = STOP_BIT_1;
    status = ApplyCardTimeouts(sc);
    if (!NT_SUCCESS(status)) return status;
    return ReturnAtr(sc);
}

// Steps 0 to 8 of the sequence; a warm reset starts at 4 and a power-down ends there.
NTSTATUS RunResetSequence(PSMARTCARD_EXTENSION sc, ULONG operation) {
    SCARD_CARD_CAPABILITIES& card = sc->CardCapabilities;
    // Each read in step 8 appends to the ATR, so it has to start empty.
    card.ATR.Length = 0;
    ULONG retries = 0;
    // Steps 0 to 3 power the card off and steps 4 to 7 reset it. A warm reset skips the power-off,
    // and each step's delay runs only after the step succeeds.
    for (ULONG step = operation == SCARD_WARM_RESET ? 4 : 0;;) {
        NTSTATUS status;
        ULONG delayUs = 0;
        switch (step) {
            case 0: status = SetRts(sc, false); delayUs = 1000; break;
            case 1: status = WriteByte(sc, kPowerOff); delayUs = 100; break;
            case 2: status = Read(sc, 1); delayUs = 1000; break;
            case 3: status = SetRts(sc, true); delayUs = 10000; break;
            case 4:
                if (operation == SCARD_POWER_DOWN) return FinishPowerDown(sc);
                status = SetRts(sc, false);
                delayUs = 1000;
                break;
            case 5:
                status = WriteByte(sc, operation == SCARD_COLD_RESET ? kColdReset : kWarmReset);
                delayUs = 100;
                break;
            case 6: status = Read(sc, 1); delayUs = 1000; break;
            case 7: status = SetRts(sc, true); delayUs = 10000; break;
            default: {
                // Asks only for what still fits under the limit. For example, with 10 bytes
                // already held, it asks for 23 more.
                status = Read(sc, kAtrLimit - card.ATR.Length);
                if (!NT_SUCCESS(status)) return status;
                ULONG received = sc->SmartcardReply.BufferLength;
                // Only the parser says the answer is complete; an empty read never does.
                if (received == 0 && status == STATUS_SUCCESS) status = STATUS_TIMEOUT;
                if (received != 0) {
                    if (received + card.ATR.Length >= kAtrLimit) return STATUS_UNRECOGNIZED_MEDIA;
                    std::memcpy(card.ATR.Buffer + card.ATR.Length, sc->SmartcardReply.Buffer,
                                received);
                    card.ATR.Length = static_cast<UCHAR>(card.ATR.Length + received);
                    // The library parses what has arrived so far. Any status other than
                    // STATUS_SUCCESS leads to another read until the retries are spent, and then
                    // that status is returned.
                    status = SmartcardUpdateCardCapabilities(sc);
                }
                if (status == STATUS_SUCCESS) return CompleteReset(sc, status);
                if (retries >= kAtrReadRetries) return status;
                ++retries;
                continue;
            }
        }
        // A failing step ends the sequence at once; later steps and delays never run.
        if (!NT_SUCCESS(status)) return status;
        SleepMicroseconds(delayUs);
        ++step;
    }
}

}  // namespace

NTSTATUS ReaderCardPower(PSMARTCARD_EXTENSION sc) {
    PREADER_EXTENSION reader = sc->ReaderExtension;
    // The minor code names the operation; any code above SCARD_WARM_RESET is refused before the
    // port is touched.
    ULONG operation = sc->MinorIoControlCode;
    if (operation > SCARD_WARM_RESET) return STATUS_INVALID_DEVICE_REQUEST;

    // Every power operation starts from the settings for reading an ATR: two stop bits, even
    // parity, the default rate, and reads that end 50 ms after they start with no interval limit.
    reader->LineControl.StopBits = STOP_BITS_2;
    reader->LineControl.Parity = EVEN_PARITY;
    reader->BaudRate.BaudRate = sc->ReaderCapabilities.DataRate.Default;
    reader->Timeouts.ReadIntervalTimeout = 0;
    reader->Timeouts.ReadTotalTimeoutConstant = kAtrReadTimeoutMs;
    NTSTATUS status = ConfigurePort(sc);
    if (!NT_SUCCESS(status)) return status;

    sc->SmartcardRequest.BufferLength = 0;
    sc->SmartcardReply.BufferLength = 0;
    // While this flag is set, card tracking does not complete the notification request, so line
    // changes caused by the reset are not reported.
    reader->PowerOperationActive = TRUE;
    // Both directions are purged so that bytes from an earlier exchange are not taken as part of
    // the ATR.
    ULONG purgeMask = SERIAL_PURGE_TXCLEAR | SERIAL_PURGE_RXCLEAR;
    status = SerialControl(sc, IOCTL_SERIAL_PURGE, &purgeMask, sizeof purgeMask);
    if (NT_SUCCESS(status)) status = RunResetSequence(sc, operation);

    // An ATR that never completed (empty reads until the retries ran out) is reported as an
    // unrecognized card.
    if (status == STATUS_TIMEOUT) status = STATUS_UNRECOGNIZED_MEDIA;
    reader->PowerOperationActive = FALSE;
    return status;
}
