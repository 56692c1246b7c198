/*
 * Adapts the host's COM port interface to the Win32 communications API. Open accepts only names
 * that ComPortNumber recognises and opens the port exclusively. Win32ComPort owns the handle,
 * closing it on destruction, and cannot be copied. The helper functions translate between the
 * host's parity, stop-bit and line-control enums and the DCB codes in both directions, and map
 * unknown codes to a default. WaitForInput and ClearErrors share pendingErrors_, so errors seen
 * while waiting are reported by the next ClearErrors.
 */
#include "platform/host/win32/win32_com_ports.h"

#include <windows.h>

#include <string>

#include "cpl/host/com_definition.h"

namespace platform::win32 {
namespace host = rdprobe::host;

namespace {

// Parity::None, and any value not listed, becomes NOPARITY.
BYTE ParityCode(host::Parity parity) {
    switch (parity) {
        case host::Parity::Odd:
            return ODDPARITY;
        case host::Parity::Even:
            return EVENPARITY;
        case host::Parity::Mark:
            return MARKPARITY;
        case host::Parity::Space:
            return SPACEPARITY;
        case host::Parity::None:
            break;
    }
    return NOPARITY;
}

// An unrecognised DCB code reads back as Parity::None.
host::Parity ParityOf(BYTE code) {
    switch (code) {
        case ODDPARITY:
            return host::Parity::Odd;
        case EVENPARITY:
            return host::Parity::Even;
        case MARKPARITY:
            return host::Parity::Mark;
        case SPACEPARITY:
            return host::Parity::Space;
        default:
            return host::Parity::None;
    }
}

BYTE StopBitsCode(host::StopBits stopBits) {
    switch (stopBits) {
        case host::StopBits::OneAndHalf:
            return ONE5STOPBITS;
        case host::StopBits::Two:
            return TWOSTOPBITS;
        case host::StopBits::One:
            break;
    }
    return ONESTOPBIT;
}

// Any code other than 1.5 or two stop bits reads back as one stop bit.
host::StopBits StopBitsOf(BYTE code) {
    switch (code) {
        case ONE5STOPBITS:
            return host::StopBits::OneAndHalf;
        case TWOSTOPBITS:
            return host::StopBits::Two;
        default:
            return host::StopBits::One;
    }
}

// DTR and RTS share their three codes (disable 0, enable 1, handshake 2).
DWORD LineControlCode(host::LineControl control) {
    return static_cast<DWORD>(control);
}

// The DCB's control field is two bits wide, so its unused value 3 reads back as Enable.
host::LineControl LineControlOf(DWORD code) {
    return code <= 2 ? static_cast<host::LineControl>(code) : host::LineControl::Enable;
}

class Win32ComPort : public host::ComPort {
  public:
    explicit Win32ComPort(HANDLE port) : port_(port) {}
    ~Win32ComPort() override { CloseHandle(port_); }
    Win32ComPort(const Win32ComPort&) = delete;
    Win32ComPort& operator=(const Win32ComPort&) = delete;

    bool SetupQueues(std::uint32_t inputSize, std::uint32_t outputSize) override {
        return SetupComm(port_, inputSize, outputSize) != FALSE;
    }

    bool SetTimeouts(const host::CommTimeouts& timeouts) override {
        // The brace order follows COMMTIMEOUTS field by field: read interval, read multiplier,
        // read constant, write multiplier, write constant.
        COMMTIMEOUTS system{timeouts.readInterval, timeouts.readTotalMultiplier,
                            timeouts.readTotalConstant, timeouts.writeTotalMultiplier,
                            timeouts.writeTotalConstant};
        return SetCommTimeouts(port_, &system) != FALSE;
    }

    bool GetState(host::LineSettings& settings) override {
        DCB dcb{};
        dcb.DCBlength = sizeof dcb;
        if (GetCommState(port_, &dcb) == FALSE) return false;
        settings.baudRate = dcb.BaudRate;
        settings.byteSize = dcb.ByteSize;
        settings.parity = ParityOf(dcb.Parity);
        settings.stopBits = StopBitsOf(dcb.StopBits);
        settings.dtrControl = LineControlOf(dcb.fDtrControl);
        settings.rtsControl = LineControlOf(dcb.fRtsControl);
        settings.outxCtsFlow = dcb.fOutxCtsFlow != 0;
        settings.outxDsrFlow = dcb.fOutxDsrFlow != 0;
        settings.outX = dcb.fOutX != 0;
        settings.inX = dcb.fInX != 0;
        settings.abortOnError = dcb.fAbortOnError != 0;
        return true;
    }

    // Fields the settings do not cover keep the port's current values.
    bool SetState(const host::LineSettings& settings) override {
        DCB dcb{};
        dcb.DCBlength = sizeof dcb;
        // The current state is read first so that the DCB fields these settings do not cover are
        // written back unchanged.
        if (GetCommState(port_, &dcb) == FALSE) return false;
        dcb.BaudRate = settings.baudRate;
        dcb.ByteSize = settings.byteSize;
        dcb.Parity = ParityCode(settings.parity);
        // Parity checking is switched on for any parity other than None.
        dcb.fParity = settings.parity != host::Parity::None;
        dcb.StopBits = StopBitsCode(settings.stopBits);
        dcb.fDtrControl = LineControlCode(settings.dtrControl);
        dcb.fRtsControl = LineControlCode(settings.rtsControl);
        dcb.fOutxCtsFlow = settings.outxCtsFlow;
        dcb.fOutxDsrFlow = settings.outxDsrFlow;
        dcb.fOutX = settings.outX;
        dcb.fInX = settings.inX;
        dcb.fAbortOnError = settings.abortOnError;
        return SetCommState(port_, &dcb) != FALSE;
    }

    bool EscapeFunction(host::Escape function) override {
        // SETDTR is also what an enum value outside the four cases sends.
        DWORD code = SETDTR;
        switch (function) {
            case host::Escape::SetDtr:
                code = SETDTR;
                break;
            case host::Escape::ClearDtr:
                code = CLRDTR;
                break;
            case host::Escape::SetRts:
                code = SETRTS;
                break;
            case host::Escape::ClearRts:
                code = CLRRTS;
                break;
        }
        return EscapeCommFunction(port_, code) != FALSE;
    }

    bool Purge(std::uint8_t flags) override {
        // Only the transmit and receive clear flags are translated; other bits in flags are
        // ignored.
        DWORD system = 0;
        if ((flags & host::kPurgeTxClear) != 0) system |= PURGE_TXCLEAR;
        if ((flags & host::kPurgeRxClear) != 0) system |= PURGE_RXCLEAR;
        return PurgeComm(port_, system) != FALSE;
    }

    bool ClearErrors(std::uint32_t& errors) override {
        DWORD system = 0;
        // Errors collected by WaitForInput are merged in and then cleared, so each error bit is
        // reported once.
        if (ClearCommError(port_, &system, nullptr) == FALSE) return false;
        errors = system | pendingErrors_;
        pendingErrors_ = 0;
        return true;
    }

    bool ReadByte(std::uint8_t& byte) override {
        DWORD read = 0;
        // Succeeds only when exactly one byte arrived; a read that times out with zero bytes
        // returns false.
        return ReadFile(port_, &byte, 1, &read, nullptr) != FALSE && read == 1;
    }

    std::size_t Write(std::span<const std::uint8_t> bytes) override {
        DWORD written = 0;
        // Returns the count actually written, which may be short, or 0 on failure. The size is
        // narrowed to DWORD.
        if (WriteFile(port_, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ==
            FALSE) {
            return 0;
        }
        return written;
    }

    // Polls the input queue's count; the error word read on the way is kept for the next
    // ClearErrors, so waiting loses none.
    void WaitForInput(std::uint32_t ms) override {
        // Unsigned subtraction keeps the elapsed time right across a tick wrap. With ms 0, the
        // loop returns after the first check.
        const DWORD start = GetTickCount();
        for (;;) {
            DWORD errors = 0;
            COMSTAT status{};
            if (ClearCommError(port_, &errors, &status) == FALSE) return;
            pendingErrors_ |= errors;
            if (status.cbInQue > 0 || GetTickCount() - start >= ms) return;
            ::Sleep(1);
        }
    }

  private:
    HANDLE port_;
    std::uint32_t pendingErrors_ = 0;
};

}  // namespace

std::unique_ptr<host::ComPort> Win32ComPorts::Open(std::string_view name) {
    // ComPortNumber yields 0 for any name it rejects.
    const int number = host::ComPortNumber(name);
    if (number == 0) return nullptr;
    // Ports above COM9 are reached only through the device namespace.
    const std::string path = (number > 9 ? "\\\\.\\COM" : "COM") + std::to_string(number);
    // A share mode of 0 makes the open exclusive, so a port already open elsewhere fails here and
    // gives null.
    HANDLE port = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              0, nullptr);
    if (port == INVALID_HANDLE_VALUE) return nullptr;
    return std::make_unique<Win32ComPort>(port);
}

}  // namespace platform::win32
