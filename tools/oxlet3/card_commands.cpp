/*
 * Runs the card-level commands against a reader session. Each command opens its own session, sends
 * power and transmit control requests through it, and prints hex or JSON. Every command that talks
 * to the card starts with a cold reset, because a fresh session begins with the card unpowered.
 * Driver failures are printed with their status name and give exit 1; bad APDU text gives exit 2
 * before any session is opened.
 */
#include "card_commands.h"

#include <cstdio>
#include <cstring>

#include "atr/atr_json.h"
#include "atr/hex.h"
#include "tools/common/json_writer.h"
#include "nt/hosted/kernel.h"
#include "client/reader_session.h"
#include "smclib/smclib.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Reports a failed step with its status name; the returned 1 becomes the process exit code.
int Fail(const std::string& what, NTSTATUS status) {
    std::fprintf(stderr, "oxlet3: %s failed: %s\n", what.c_str(),
                 nt::hosted::StatusName(status).c_str());
    return 1;
}

// Serializes a ULONG in the host's byte order to serve as a control request's input buffer.
Bytes UlongBytes(ULONG value) {
    Bytes bytes(sizeof value);
    std::memcpy(bytes.data(), &value, sizeof value);
    return bytes;
}

std::unique_ptr<ReaderSession> OpenSession(const std::string& driverPath, const PortChoice& port) {
    std::string error;
    auto session = ReaderSession::Open(driverPath, port, &error);
    // Open fills error on failure, so callers here only need to check for null.
    if (session == nullptr) std::fprintf(stderr, "oxlet3: %s\n", error.c_str());
    return session;
}

NTSTATUS Reset(ReaderSession& session, ULONG operation, Bytes* atr) {
    // The power request takes the operation code as input and returns the ATR in up to 64 bytes of
    // output.
    return session.Control(IOCTL_SMARTCARD_POWER, UlongBytes(operation), 64, atr);
}

}  // namespace

int RunReset(const std::string& driverPath, const PortChoice& port, bool warm, bool json) {
    auto session = OpenSession(driverPath, port);
    if (session == nullptr) return 1;
    Bytes atr;
    // Each run starts with the card unpowered; a warm reset needs it powered first.
    NTSTATUS status = Reset(*session, SCARD_COLD_RESET, &atr);
    if (!NT_SUCCESS(status)) return Fail("cold reset", status);
    if (warm) {
        status = Reset(*session, SCARD_WARM_RESET, &atr);
        if (!NT_SUCCESS(status)) return Fail("warm reset", status);
    }
    if (json) {
        std::printf("%s\n", oxl::smclib::AtrToJson(atr).c_str());
    } else {
        std::printf("ATR %s\n", oxl::smclib::ToHex(atr).c_str());
    }
    return 0;
}

int RunPowerDown(const std::string& driverPath, const PortChoice& port, bool json) {
    auto session = OpenSession(driverPath, port);
    if (session == nullptr) return 1;
    Bytes nothing;
    // Power-down returns no data, so room is 0 and Control passes no output buffer at all.
    NTSTATUS status = session->Control(IOCTL_SMARTCARD_POWER, UlongBytes(SCARD_POWER_DOWN), 0,
                                       &nothing);
    if (!NT_SUCCESS(status)) return Fail("power-down", status);
    if (json) {
        std::printf("%s\n", JsonObject().Add("powered", false).Render().c_str());
    } else {
        std::printf("card powered down\n");
    }
    return 0;
}

int RunApdu(const std::string& driverPath, const PortChoice& port, const std::string& protocol,
            const std::vector<std::string>& apdus, bool json) {
    std::vector<Bytes> commands;
    for (const std::string& text : apdus) {
        auto bytes = oxl::smclib::ParseHex(text);
        // Fewer than four bytes cannot hold the CLA, INS, P1 and P2 header, so such input is
        // rejected along with non-hex text. All APDUs are checked before the driver is loaded.
        if (!bytes || bytes->size() < 4) {
            std::fprintf(stderr, "oxlet3: not an APDU: %s\n", text.c_str());
            return 2;
        }
        commands.push_back(*bytes);
    }
    // Anything other than t0 or t1 (main lets only any through) asks for either protocol and
    // leaves the choice to the driver.
    ULONG wanted = protocol == "t0"   ? SCARD_PROTOCOL_T0
                   : protocol == "t1" ? SCARD_PROTOCOL_T1
                                      : SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1;
    auto session = OpenSession(driverPath, port);
    if (session == nullptr) return 1;
    Bytes atr;
    NTSTATUS status = Reset(*session, SCARD_COLD_RESET, &atr);
    if (!NT_SUCCESS(status)) return Fail("cold reset", status);
    Bytes selectedBytes;
    status = session->Control(IOCTL_SMARTCARD_SET_PROTOCOL, UlongBytes(wanted), 4, &selectedBytes);
    if (!NT_SUCCESS(status)) return Fail("protocol selection", status);
    ULONG selected = 0;
    // Copies at most four bytes; a shorter answer leaves the rest of selected zero. Every value
    // other than T=1 is named T=0.
    std::memcpy(&selected, selectedBytes.data(), std::min<size_t>(4, selectedBytes.size()));
    const char* protocolName = selected == SCARD_PROTOCOL_T1 ? "T=1" : "T=0";

    std::string exchanges = "[";
    if (!json) std::printf("protocol %s\n", protocolName);
    for (size_t i = 0; i < commands.size(); ++i) {
        // Each request is a SCARD_IO_REQUEST header, holding the selected protocol and the
        // header's own length, followed by the APDU bytes.
        Bytes request = UlongBytes(selected);
        Bytes pci = UlongBytes(sizeof(SCARD_IO_REQUEST));
        request.insert(request.end(), pci.begin(), pci.end());
        request.insert(request.end(), commands[i].begin(), commands[i].end());
        Bytes reply;
        status = session->Control(IOCTL_SMARTCARD_TRANSMIT, request,
                                  sizeof(SCARD_IO_REQUEST) + 65538, &reply);
        if (!NT_SUCCESS(status)) return Fail("command " + apdus[i], status);
        // A reply shorter than the header plus two status bytes cannot be split, so it counts as a
        // protocol error.
        if (reply.size() < sizeof(SCARD_IO_REQUEST) + 2) return Fail("command " + apdus[i], STATUS_DEVICE_PROTOCOL_ERROR);
        // The response data lies between the header and the last two bytes, which are SW1 SW2. A
        // reply of exactly the header plus 2 bytes gives an empty response and only the status
        // word.
        Bytes response(reply.begin() + sizeof(SCARD_IO_REQUEST), reply.end() - 2);
        Bytes sw(reply.end() - 2, reply.end());
        std::string commandHex = oxl::smclib::ToHex(commands[i]);
        if (json) {
            // Each exchange is rendered as its own object and collected as text; the whole list is
            // then attached with AddRaw.
            exchanges += (i ? ", " : "") + JsonObject()
                                               .Add("command", commandHex)
                                               .Add("response", oxl::smclib::ToHex(response))
                                               .Add("sw", oxl::smclib::ToHex(sw))
                                               .Render();
        } else {
            std::printf("> %s\n< %s %s\n", commandHex.c_str(),
                        oxl::smclib::ToHex(response).c_str(), oxl::smclib::ToHex(sw).c_str());
        }
    }
    if (json) {
        std::printf("%s\n",
                    JsonObject().Add("protocol", protocolName).AddRaw("exchanges", exchanges + "]").Render().c_str());
    }
    return 0;
}
