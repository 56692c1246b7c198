/*
 * Holds the applet's sixteen texts in one constant table, English at each base id and the
 * second-language variant at the next id, and serves them whole or one id at a time by linear
 * search.
 */
#include "cpl/ui/string_table.h"

#include <array>

namespace rdprobe {
namespace {

// Accented letters are written as their code page 1252 bytes.
constexpr std::array<AppletString, 16> kTexts = {{
    {kStringAppletName, "32bit ORVI Rdprobe"},
    {kStringAppletName + 1, "32bit ORVI\nRdprobe"},
    {kStringAppletDescription, "Orvi Detection of Smart Card readers plugged in the PC"},
    {kStringAppletDescription + 1,
     "D\xE9tection Orvi des lecteurs de cartes \xE0 puce branch\xE9s sur le PC"},
    {kStringTestingComPort, "Testing COM%d..."},
    {kStringTestingComPort + 1, "Test du COM%d..."},
    {kStringIniMissing, "Cannot find \"Rdprobe.ini\" file  in Windows directory."},
    {kStringIniMissing + 1, "Fichier \"Rdprobe.ini\" introuvable dans le r\xE9pertoire Windows."},
    {kStringWelcome,
     "Welcome to Orvi Rdprobe.\n\n A detection of smartcard readers installed on your PC is "
     "going to be performed\n(to test a Oxlet, be sure to have a card inside).\n\n On "
     "Windows9x, this operation requires to reboot."},
    {kStringWelcome + 1,
     "Bienvenue dans Orvi Rdprobe.\n\n Les lecteurs de cartes \xE0 puce install\xE9s sur votre "
     "PC vont \xEAtre d\xE9tect\xE9s\n(pour tester un Oxlet, ins\xE9rez-y une carte).\n\n Sous "
     "Windows9x, cette op\xE9ration demande un red\xE9marrage."},
    {kStringNoReaderFound, "No smart card reader has been detected.\nVerify the connections."},
    {kStringNoReaderFound + 1,
     "Aucun lecteur de cartes \xE0 puce n'a \xE9t\xE9 d\xE9tect\xE9.\nV\xE9rifiez les "
     "connexions."},
    {kStringTestingPcmcia, "Testing PCMCIA ports..."},
    {kStringTestingPcmcia + 1, "Test des ports PCMCIA..."},
    {kStringDriverInUse, "Driver in use by an application,\ncannot performe detection"},
    {kStringDriverInUse + 1, "Pilote utilis\xE9 par une application,\nd\xE9tection impossible"},
}};

}  // namespace

// Returns a view of the constant table itself, so the span stays valid for the whole program.
std::span<const AppletString> AppletStrings() {
    return kTexts;
}

// Scans in table order and returns the first entry whose id matches, cut to bufferSize - 1
// characters to leave room for the terminating zero: with bufferSize 5, kStringTestingComPort
// gives "Test".
std::string LoadAppletString(int id, std::size_t bufferSize) {
    // A zero-size buffer cannot hold even the terminating zero, so nothing is returned; the guard
    // also keeps bufferSize - 1 from wrapping around.
    if (bufferSize == 0) return {};
    for (const AppletString& entry : kTexts) {
        if (entry.id == id) return std::string(entry.text.substr(0, bufferSize - 1));
    }
    // An id absent from the table gives an empty string, the same result an empty text would give.
    return {};
}

}  // namespace rdprobe
