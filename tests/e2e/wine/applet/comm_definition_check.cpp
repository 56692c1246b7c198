/*
 * Feeds each definition in a fixed table to both the platform's BuildCommDCBA and the utility's
 * own BuildCommDcb, and records one check that the two results match. Each result is turned into a
 * single line of text, or the word "refused", by one shared ten-field formatter. A difference in
 * baud, byte size, parity, stop bits, DTR or RTS control, CTS or DSR flow, or XON/XOFF therefore
 * shows in the detail text. When both sides refuse a definition, both read "refused" and the check
 * passes.
 */
#include "tests/e2e/wine/applet/comm_definition_check.h"

#include <windows.h>

#include <string>

#include "cpl/host/com_definition.h"
#include "tests/e2e/wine/applet/check_log.h"

namespace applet_test {
namespace {

using rdprobe::host::LineSettings;

// The settings as a DCB would hold them, for comparing with the platform's DCB.
std::string Describe(std::uint32_t baud, int byteSize, int parity, int stopBits, int dtr, int rts,
                     bool ctsFlow, bool dsrFlow, bool outX, bool inX) {
    // Bools print as 0 or 1. The two XON/XOFF flags are joined with no separator, so output on and
    // input off reads "10".
    return std::to_string(baud) + " baud, " + std::to_string(byteSize) + " bits, parity " +
           std::to_string(parity) + ", stop " + std::to_string(stopBits) + ", dtr " +
           std::to_string(dtr) + ", rts " + std::to_string(rts) + ", cts " +
           std::to_string(ctsFlow) + ", dsr " + std::to_string(dsrFlow) + ", xon/xoff " +
           std::to_string(outX) + std::to_string(inX);
}

std::string Describe(const DCB& dcb) {
    return Describe(dcb.BaudRate, dcb.ByteSize, dcb.Parity, dcb.StopBits, dcb.fDtrControl,
                    dcb.fRtsControl, dcb.fOutxCtsFlow, dcb.fOutxDsrFlow, dcb.fOutX, dcb.fInX);
}

std::string Describe(const LineSettings& settings) {
    return Describe(settings.baudRate, settings.byteSize, static_cast<int>(settings.parity),
                    static_cast<int>(settings.stopBits), static_cast<int>(settings.dtrControl),
                    static_cast<int>(settings.rtsControl), settings.outxCtsFlow,
                    settings.outxDsrFlow, settings.outX, settings.inX);
}

}  // namespace

void CheckCommDefinitions() {
    // The entries vary the port prefix and its case, the parity letter, the stop bits and the
    // trailing flags. Some have no port prefix, and one has no fields at all.
    const char* definitions[] = {
        "COM1:9600,n,8,1",   "com2:19200,e,7,2", "115200,o,8,1,x",  "96,n,8,1,p",
        "COM3:2400,m,8,1.5", "12,s,7,1",         "COM1:9600,q,8,1", "fast",
    };
    for (const char* definition : definitions) {
        DCB dcb{};
        // The DCB starts zeroed and carries its own length, as the structure requires.
        dcb.DCBlength = sizeof dcb;
        // Baud, byte size and line control start where a zeroed DCB starts. DTR and RTS begin
        // disabled, to match fDtrControl and fRtsControl of zero, so fields the parser leaves
        // alone compare equal.
        LineSettings settings;
        settings.baudRate = 0;
        settings.byteSize = 0;
        settings.dtrControl = rdprobe::host::LineControl::Disable;
        settings.rtsControl = rdprobe::host::LineControl::Disable;
        const bool platform = BuildCommDCBA(definition, &dcb) != FALSE;
        const bool ours = rdprobe::host::BuildCommDcb(definition, settings);
        // A refused definition is compared only as the word "refused", so fields written before
        // the refusal are ignored.
        const std::string platformView = platform ? Describe(dcb) : "refused";
        const std::string ourView = ours ? Describe(settings) : "refused";
        Check(std::string("the definition \"") + definition + "\" reads as BuildCommDCBA reads it",
              platformView == ourView, "platform: " + platformView + "; ours: " + ourView);
    }
}

}  // namespace applet_test
