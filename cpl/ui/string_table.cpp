#include "cpl/ui/string_table.h"

#include <array>
#include <string_view>
#include <utility>

namespace rdprobe {
namespace {

constexpr std::array<std::pair<int, std::string_view>, 8> kEnglishTexts = {{
    {kStringAppletName, "32bit ORVI Rdprobe"},
    {kStringAppletDescription, "Orvi Detection of Smart Card readers plugged in the PC"},
    {kStringTestingComPort, "Testing COM%d..."},
    {kStringIniMissing, "Cannot find \"Rdprobe.ini\" file  in Windows directory."},
    {kStringWelcome,
     "Welcome to Orvi Rdprobe.\n\n A detection of smartcard readers installed on your PC is "
     "going to be performed\n(to test a Oxlet, be sure to have a card inside).\n\n On "
     "Windows9x, this operation requires to reboot."},
    {kStringNoReaderFound, "No smart card reader has been detected.\nVerify the connections."},
    {kStringTestingPcmcia, "Testing PCMCIA ports..."},
    {kStringDriverInUse, "Driver in use by an application,\ncannot performe detection"},
}};

}  // namespace

std::string LoadAppletString(int id, std::size_t bufferSize) {
    if (bufferSize == 0) return {};
    for (const auto& [textId, text] : kEnglishTexts) {
        if (textId == id) return std::string(text.substr(0, bufferSize - 1));
    }
    return {};
}

}  // namespace rdprobe
