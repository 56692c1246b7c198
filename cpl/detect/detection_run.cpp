/*
 * Runs a whole detection: reads the rdprobe.ini lists, releases the running reader stack, probes
 * each COM port in turn with one shared ProbeLink, then asks for the card terminal, and fills the
 * caller's DetectionResult. On each port the power-on test comes first; otherwise the Speed list
 * is tried in order until a reader gives a nonzero device code, which is matched against the codes
 * of the Device list kinds. BuildReaderItems turns a recognised kind's section into a record and
 * its items, with one counter numbering items across all ports. Each step holds its progress
 * window only while it runs.
 */
#include "cpl/detect/detection_run.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "cpl/config/reader_stack.h"
#include "cpl/detect/card_terminal_probe.h"
#include "cpl/detect/comma_list.h"
#include "cpl/ui/applet_state.h"
#include "cpl/ui/progress_window.h"
#include "cpl/ui/string_table.h"

namespace rdprobe {
namespace {

constexpr std::size_t kPcmciaTextBuffer = 50;

// Only the ASCII letters a to z are changed; every other byte is kept.
std::string Upper(std::string_view text) {
    std::string upper(text);
    for (char& c : upper) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return upper;
}

// The decimal value of a list entry, as the C library reads it (0 when it has no digits).
long DecimalValue(const std::string& text) {
    return std::strtol(text.c_str(), nullptr, 10);
}

LogicalItem& AppendItemOf(PortRecord& record, ItemKind kind, char modeLetter) {
    LogicalItem& item = *AppendItem(record);
    item.kind = kind;
    item.modeLetter = modeLetter;
    return item;
}

std::unique_ptr<host::ProgressWindow> ShowProgress(host::Host& host, host::Window parent,
                                                   const std::string& text,
                                                   const char* progressTitle) {
    std::unique_ptr<host::ProgressWindow> window =
        CreateProgressWindow(host.progressWindows, parent, text);
    if (window && progressTitle != nullptr) window->SetTitle(progressTitle);
    return window;
}

// Probes COM<port> for a reader and fills `record` when one of a known kind answers.
void ProbePort(host::Host& host, const RdprobeIni& ini, host::Window parent, int port,
               const std::vector<std::string>& speeds, const std::vector<std::string>& kinds,
               const std::vector<int>& codes, PortRecord& record, int& counter, ProbeLink& link) {
    // A port that cannot be opened leaves its record zero-filled, so it counts as nothing
    // recognised.
    if (!OpenProbePort(link, host.comPorts, port)) return;
    // A power-on reader is taken at 9600 baud and the Speed list is not tried on that port.
    if (TestPowerOnAnswer(link, host.clock, port)) {
        BuildReaderItems(host, ini, kPowerOnKindSection, 9600, port, record, counter, link, {});
        return;
    }
    for (const std::string& speed : speeds) {
        const long rate = DecimalValue(speed);
        // A speed entry with no digits or a value of 0 or below configures the line at 0 baud.
        const std::uint32_t baud = rate > 0 ? static_cast<std::uint32_t>(rate) : 0;
        ConfigureLine(link, port, baud);
        // Node 0 addresses the reader directly on the line.
        const int code = QueryDeviceCode(link, host.clock, 0);
        if (code == 0) continue;
        std::size_t kind = 0;
        while (kind < codes.size() && codes[kind] != code) ++kind;
        if (kind == codes.size()) {
            // Code 5 on COM2 at "19200" shows "Device 0x 5 (unknown) in Com2 with 19200 bauds."; a
            // negative code prints as eight hexadecimal digits.
            char text[160];
            std::snprintf(text, sizeof text, "Device 0x%2X (unknown) in Com%d with %s bauds.",
                          static_cast<unsigned>(code),
                          port, speed.c_str());
            host.prompts.MessageBox(parent, text, kUnknownDeviceCaption, host::Buttons::Ok,
                                    host::Icon::Information);
        } else {
            BuildReaderItems(host, ini, kinds[kind], baud, port, record, counter, link, {});
        }
        // The first nonzero code ends the port's probe, known or not, so later speeds are never
        // tried.
        return;
    }
}

}  // namespace

// Format "COM%d: %d%%" for port 3 gives "COM3: %d%", since only the first "%d" is replaced.
std::string FormatPortText(std::string_view format, int port) {
    std::string text;
    bool substituted = false;
    for (std::size_t i = 0; i < format.size(); ++i) {
        // A '%' as the last character has no following character and is kept as written.
        if (format[i] == '%' && i + 1 < format.size()) {
            if (format[i + 1] == '%') {
                text += '%';
                ++i;
                continue;
            }
            if (format[i + 1] == 'd' && !substituted) {
                text += std::to_string(port);
                substituted = true;
                ++i;
                continue;
            }
        }
        text += format[i];
    }
    return text;
}

void BuildReaderItems(host::Host& host, const RdprobeIni& ini, std::string_view section,
                      std::uint32_t speed, int port, PortRecord& record, int& counter,
                      ProbeLink& link, std::string_view terminalText) {
    const std::vector<std::string> addresses = SplitCommaList(ini.AddressList(section));
    const std::string sectionName(section);
    // The record's fields are filled even when no address entry yields an item; its items then
    // stay null.
    record.speed = speed;
    record.port = port;
    // Terminal text is empty for COM ports and is cut to fit terminalInfo.
    CopyText(record.terminalInfo, std::string(terminalText).c_str());
    CopyText(record.driverName, ini.DriverName(section).c_str());
    CopyText(record.readerKind, sectionName.c_str());
    const std::string library = ini.LibraryName(section);
    const int codeConfig = ini.CodeConfig(section);

    for (const std::string& address : addresses) {
        if (address.size() > kMaxAddressName) continue;
        const std::vector<std::string> entry = SplitCommaList(ini.AddressEntry(section, address));
        // The type is compared in upper case; an empty entry gives an empty type, which yields no
        // items.
        std::string type = entry.empty() ? std::string() : Upper(entry[0]);
        const std::string description = entry.size() > 1 ? entry[1] : std::string();

        if (type == "PERIPHPPL") {
            // The address name is read as the node number ("W" gives 0). For the card terminal the
            // link holds no open port, so this query reads no answer, returns 0 and clears the
            // type.
            const int code = QueryDeviceCode(link, host.clock, static_cast<int>(DecimalValue(address)));
            // A cleared type makes the entry yield neither peripheral nor card items.
            if (code != kPeripheralCodeLow && code != kPeripheralCodeHigh) type.clear();
        }
        const bool peripheral = type == "PPL" || type == "PERIPHPPL";
        if (peripheral) {
            LogicalItem& item = AppendItemOf(record, Peripheral, 'u');
            std::snprintf(item.name, sizeof item.name, "PPL%d", counter);
            std::snprintf(item.description, sizeof item.description, "%s", description.c_str());
            CopyText(item.libraryName, library.c_str());
            item.codeConfig = codeConfig;
            CopyText(item.address, address.c_str());
            std::snprintf(item.portText, sizeof item.portText, "com%d", port);
        }
        // Each peripheral entry also gets a card and a card-presence item; a "CARD" entry gets
        // only these two.
        if (peripheral || type == "CARD") {
            LogicalItem& card = AppendItemOf(record, Card, 'u');
            // The card's number is the counter less one, while the PPL and ICCP names carry the
            // counter itself; with counter 1 the card's number is 0.
            std::snprintf(card.name, sizeof card.name, "Orvi Oxlet %d", counter - 1);
            std::snprintf(card.description, sizeof card.description, "Card\t\t%s", description.c_str());
            CopyText(card.libraryName, library.c_str());
            card.codeConfig = codeConfig;
            const std::string upper = Upper(address);
            // An address of "W" in either case leaves the card's address empty; any other address
            // is stored in upper case.
            CopyText(card.address, upper == "W" ? "" : upper.c_str());
            if (port == 0) {
                CopyText(card.portText, "pcmcia");
            } else {
                std::snprintf(card.portText, sizeof card.portText, "com%d", port);
            }
            LogicalItem& presence = AppendItemOf(record, CardPresence, 's');
            std::snprintf(presence.name, sizeof presence.name, "ICCP%d", counter);
            std::snprintf(presence.description, sizeof presence.description, "Card Presence\t%s", description.c_str());
            // The presence item names its card through ownerName.
            CopyText(presence.ownerName, card.name);
            // The counter advances once per card, so numbers continue across ports and the
            // terminal.
            ++counter;
        }
    }
}

int DeviceDetection(host::Host& host, DetectionResult* result, host::Window parent,
                    const char* progressFormat, const char* progressTitle) {
    if (result == nullptr) return 0;
    // The result is emptied before anything can fail, so every early return leaves it empty.
    result->records = nullptr;
    result->count = 0;

    int counter = 1;
    const RdprobeIni ini(host.profiles, RdprobeIniPath(host.windowsDirectory));
    const int count = std::min(std::max(ini.NbCom(), 0), kMaxComPorts);
    const std::vector<std::string> speeds = SplitCommaList(ini.SpeedList());
    const std::vector<std::string> kinds = SplitCommaList(ini.DeviceList());

    // When the stack is not released, no port is probed and the emptied result is returned.
    if (!ReleaseReaderStack(host, parent)) return 0;

    // A kind whose name does not fit a record's readerKind could not be looked up again after
    // the run, so it is never matched (code 0 is no device).
    std::vector<int> codes;
    for (const std::string& kind : kinds) {
        const bool fits = kind.size() <= kMaxSectionName;
        codes.push_back(fits ? ini.CodeDevice(kind) : 0);
        // Kind drivers are released only when isWindowsNT is 1, and only for kinds whose name
        // fits.
        if (fits && isWindowsNT == 1) ReleaseKindDriver(host, parent, kind);
    }

    // Allocates one record more than there are ports, the last for the card terminal. Because
    // count is at least 0, count + 1 is at least 1 and AllocateRecords never returns null here.
    result->records = AllocateRecords(count + 1);
    result->count = count;
    const std::string format = progressFormat != nullptr
                                   ? std::string(progressFormat)
                                   : LoadAppletString(kStringTestingComPort + GetLanguageOffset());
    ProbeLink link;
    for (int port = 1; port <= count; ++port) {
        // Declared inside the loop, each port's window is held only until the end of its
        // iteration, after the port is closed.
        const auto window = ShowProgress(host, parent, FormatPortText(format, port), progressTitle);
        // COM1 fills record 0, so COMn fills record n - 1.
        ProbePort(host, ini, parent, port, speeds, kinds, codes, result->records[port - 1],
                  counter, link);
        // Closing after each port, even after an early return from ProbePort, leaves the link free
        // for the next port.
        CloseProbePort(link);
    }

    // The terminal's progress window stays held until DeviceDetection returns.
    const auto window = ShowProgress(
        host, parent, LoadAppletString(kStringTestingPcmcia + GetLanguageOffset(), kPcmciaTextBuffer),
        progressTitle);
    PortRecord& terminal = result->records[count];
    // The count is raised before the probe, so the terminal record is counted and released by
    // CleanUp even when no terminal is found.
    result->count = count + 1;
    std::uint16_t found = 0;
    std::string identification;
    ProbeCardTerminal(host.libraries, host.debugOutput, found, identification);
    if (found != 0) {
        // Drops the first 26 characters: a 30-character identification keeps its last 4, and one
        // of 26 characters or fewer gives empty terminal info.
        const std::string text = identification.size() > kTerminalInfoSkip
                                     ? identification.substr(kTerminalInfoSkip)
                                     : std::string();
        // Port 0 makes every card item's portText "pcmcia".
        BuildReaderItems(host, ini, kCardTerminalKindSection, 9600, 0, terminal, counter, link,
                         text);
    }
    // Returns 0 whatever was found; the result alone tells the outcome.
    return 0;
}

}  // namespace rdprobe
