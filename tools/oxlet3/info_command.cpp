/*
 * Implements the info command. It reads a fixed list of reader attributes and one vendor control
 * request through a reader session, decodes them into a ReaderInfo, and prints it as text or as a
 * JSON object. Collection is all or nothing: the first refused request ends it with an error
 * message and exit 1. The session is closed before anything is printed.
 */
#include "info_command.h"

#include <cstdio>

#include "tools/common/json_writer.h"
#include "nt/hosted/kernel.h"
#include "client/reader_session.h"
#include "smclib/smclib.h"

namespace {

// Decodes up to four little-endian bytes starting at offset, counting missing bytes as zero;
// {0x01, 0x02} gives 0x0201, which is 513.
unsigned long Ulong(const std::vector<unsigned char>& bytes, size_t offset = 0) {
    unsigned long value = 0;
    for (size_t i = 0; i < 4 && offset + i < bytes.size(); ++i) value |= bytes[offset + i] << (8 * i);
    return value;
}

std::string Hex(const std::vector<unsigned char>& bytes) {
    // Writes two lower-case digits per byte, high nibble first, so {0xab, 0x05} becomes ab05.
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    for (unsigned char b : bytes) {
        text += kDigits[b >> 4];
        text += kDigits[b & 15];
    }
    return text;
}

struct ReaderInfo {
    std::string vendorName;
    std::string ifdType;
    unsigned long unit = 0;
    std::vector<std::string> protocols;
    unsigned long clkDefault = 0, clkMax = 0, rateDefault = 0, rateMax = 0, maxIfsd = 0;
    std::vector<long long> rates;
    std::string vendorAnswer;
};

bool Collect(ReaderSession& session, ReaderInfo* info, std::string* error) {
    struct Read {
        ULONG tag;
        const char* name;
        std::vector<unsigned char> value;
    };
    // The decoding after the loop reads this array by index, so the order of the entries must
    // match the indices used there.
    Read reads[] = {
        {SCARD_ATTR_VENDOR_NAME, "vendor name", {}},
        {SCARD_ATTR_VENDOR_IFD_TYPE, "IFD type", {}},
        {SCARD_ATTR_DEVICE_UNIT, "unit", {}},
        {SCARD_ATTR_PROTOCOL_TYPES, "protocols", {}},
        {SCARD_ATTR_DEFAULT_CLK, "default clock", {}},
        {SCARD_ATTR_MAX_CLK, "maximum clock", {}},
        {SCARD_ATTR_DEFAULT_DATA_RATE, "default data rate", {}},
        {SCARD_ATTR_MAX_DATA_RATE, "maximum data rate", {}},
        {SCARD_ATTR_SUPPORTED_DATA_RATES, "data rates", {}},
        {SCARD_ATTR_MAX_IFSD, "maximum IFSD", {}},
    };
    for (Read& read : reads) {
        NTSTATUS status;
        // Stops at the first refused attribute and names it, before any field of info is filled.
        if (!session.Attribute(read.tag, &read.value, &status)) {
            *error = std::string("reading the ") + read.name + " failed: " +
                     nt::hosted::StatusName(status);
            return false;
        }
    }
    // The name strings are copied byte for byte from the reply, including any zero bytes the
    // reader returns.
    info->vendorName.assign(reads[0].value.begin(), reads[0].value.end());
    info->ifdType.assign(reads[1].value.begin(), reads[1].value.end());
    info->unit = Ulong(reads[2].value);
    unsigned long protocols = Ulong(reads[3].value);
    // Only the T=0 and T=1 bits are named; any other bits in the mask are ignored.
    if (protocols & SCARD_PROTOCOL_T0) info->protocols.push_back("T=0");
    if (protocols & SCARD_PROTOCOL_T1) info->protocols.push_back("T=1");
    info->clkDefault = Ulong(reads[4].value);
    info->clkMax = Ulong(reads[5].value);
    info->rateDefault = Ulong(reads[6].value);
    info->rateMax = Ulong(reads[7].value);
    // Rates arrive as a packed list of four-byte values. Only whole groups are read, so a 10-byte
    // reply gives two rates.
    for (size_t offset = 0; offset + 4 <= reads[8].value.size(); offset += 4) {
        info->rates.push_back(static_cast<long long>(Ulong(reads[8].value, offset)));
    }
    info->maxIfsd = Ulong(reads[9].value);

    std::vector<unsigned char> answer;
    // Sends the first vendor-defined control code with no input; up to four answer bytes are kept
    // and later shown as hex.
    NTSTATUS status = session.Control(SCARD_CTL_CODE(SCARD_VENDOR_FUNCTION_FIRST), {}, 4, &answer);
    if (!NT_SUCCESS(status)) {
        *error = "the vendor request failed: " + nt::hosted::StatusName(status);
        return false;
    }
    info->vendorAnswer = Hex(answer);
    return true;
}

std::string Join(const std::vector<std::string>& items) {
    std::string text;
    for (size_t i = 0; i < items.size(); ++i) text += (i ? ", " : "") + items[i];
    return text;
}

}  // namespace

int RunInfo(const std::string& driverPath, const PortChoice& port, bool json) {
    std::string error;
    ReaderInfo info;
    {
        auto session = ReaderSession::Open(driverPath, port, &error);
        if (session == nullptr || !Collect(*session, &info, &error)) {
            std::fprintf(stderr, "oxlet3: %s\n", error.c_str());
            return 1;
        }
    }
    if (json) {
        JsonObject object;
        // JsonObject takes integers only as long long, which is why the unsigned fields are cast.
        object.Add("vendor_name", info.vendorName)
            .Add("ifd_type", info.ifdType)
            .Add("unit", static_cast<long long>(info.unit))
            .Add("protocols", info.protocols)
            .Add("clk_default_khz", static_cast<long long>(info.clkDefault))
            .Add("clk_max_khz", static_cast<long long>(info.clkMax))
            .Add("data_rate_default", static_cast<long long>(info.rateDefault))
            .Add("data_rate_max", static_cast<long long>(info.rateMax))
            .Add("data_rates", info.rates)
            .Add("max_ifsd", static_cast<long long>(info.maxIfsd))
            .Add("vendor_ioctl", info.vendorAnswer);
        std::printf("%s\n", object.Render().c_str());
        return 0;
    }
    std::vector<std::string> rates;
    // The rates are turned into text so that Join can list them comma-separated.
    for (long long rate : info.rates) rates.push_back(std::to_string(rate));
    std::printf("vendor name     %s\n", info.vendorName.c_str());
    std::printf("IFD type        %s\n", info.ifdType.c_str());
    std::printf("unit            %lu\n", info.unit);
    std::printf("protocols       %s\n", Join(info.protocols).c_str());
    std::printf("clock           %lu kHz (maximum %lu kHz)\n", info.clkDefault, info.clkMax);
    std::printf("data rate       %lu bit/s (maximum %lu bit/s)\n", info.rateDefault, info.rateMax);
    std::printf("data rates      %s bit/s\n", Join(rates).c_str());
    std::printf("maximum IFSD    %lu\n", info.maxIfsd);
    std::printf("vendor request  %s\n", info.vendorAnswer.c_str());
    return 0;
}
