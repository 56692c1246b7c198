// Any rdprobe.ini is read within the documented buffer sizes, and a value written into any
// file reads back after the file is written out and parsed again.
#include <cstdlib>
#include <string>

#include "cpl/detect/comma_list.h"
#include "cpl/detect/rdprobe_ini.h"
#include "platform/host/ini/ini_document.h"
#include "platform/host/memory/memory_profiles.h"

// Serves the raw bytes as the content of rdprobe.ini through in-memory profiles, so no real file
// is touched.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    platform::memory::MemoryProfiles profiles;
    profiles.SetFile("C:\\WINDOWS\\rdprobe.ini", text);
    const rdprobe::RdprobeIni ini(profiles, "C:\\WINDOWS\\rdprobe.ini");

    // The numeric readers have no bound to check; they are called only so their parsing runs on
    // the input.
    ini.NbCom();
    // Each text must stay below its buffer constant, as a zero-terminated buffer of that size
    // would hold it; only the library name may reach its length exactly.
    if (ini.SpeedList().size() >= rdprobe::kListBuffer) std::abort();
    const std::string devices = ini.DeviceList();
    if (devices.size() >= rdprobe::kListBuffer) std::abort();
    // Every kind named in the device list is looked up, including empty entries between commas.
    for (const std::string& kind : rdprobe::SplitCommaList(devices)) {
        ini.CodeDevice(kind);
        ini.CodeConfig(kind);
        if (ini.DriverName(kind).size() >= rdprobe::kDriverNameBuffer) std::abort();
        if (ini.LibraryName(kind).size() > rdprobe::kLibraryNameLength) std::abort();
        const std::string addresses = ini.AddressList(kind);
        if (addresses.size() >= rdprobe::kAddressListBuffer) std::abort();
        for (const std::string& address : rdprobe::SplitCommaList(addresses)) {
            if (ini.AddressEntry(kind, address).size() >= rdprobe::kValueBuffer) std::abort();
        }
    }

    // Parses the raw text separately from the profiles; reading back with lower-case names relies
    // on lookups ignoring case.
    platform::ini::IniDocument document = platform::ini::IniDocument::Parse(text);
    document.Set("Parameters", "Speed", "9600");
    const auto reread = platform::ini::IniDocument::Parse(document.Serialize());
    if (reread.Get("parameters", "speed") != "9600") std::abort();
    return 0;
}
