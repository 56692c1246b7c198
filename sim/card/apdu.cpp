/*
 * Converts between raw APDU bytes and the CommandApdu and ResponseApdu structures.
 * ParseCommandApdu classifies by body length into the short and extended ISO/IEC 7816-4 cases.
 * EncodeCommandApdu picks short or extended coding from Nc and Ne, and the response side appends
 * or splits the two status bytes. Ne of 256 or 65536 travels as 00 or 0000, and lengths that do
 * not add up give an empty optional.
 */
#include "card/apdu.h"

namespace oxl::sim {

std::vector<std::uint8_t> ResponseApdu::Bytes() const {
    std::vector<std::uint8_t> bytes = data;
    // SW1 is the high byte of sw and goes first, so sw 0x9000 appends 90 then 00.
    bytes.push_back(static_cast<std::uint8_t>(sw >> 8));
    bytes.push_back(static_cast<std::uint8_t>(sw & 0xFF));
    return bytes;
}

std::optional<CommandApdu> ParseCommandApdu(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 4) return std::nullopt;
    CommandApdu apdu{bytes[0], bytes[1], bytes[2], bytes[3], {}, 0};
    const std::span<const std::uint8_t> body = bytes.subspan(4);
    if (body.empty()) return apdu;  // case 1
    if (body.size() == 1) {         // case 2 short
        // In short coding, Le 00 stands for 256.
        apdu.ne = body[0] == 0 ? 256 : body[0];
        return apdu;
    }
    if (body[0] != 0) {  // case 3 or 4 short
        const std::size_t nc = body[0];
        // Lc 3 with a 4-byte body is case 3; a 5-byte body adds a trailing Le byte and makes it
        // case 4.
        if (body.size() == 1 + nc) {
            apdu.data.assign(body.begin() + 1, body.end());
            return apdu;
        }
        if (body.size() == 2 + nc) {
            apdu.data.assign(body.begin() + 1, body.begin() + 1 + static_cast<std::ptrdiff_t>(nc));
            apdu.ne = body.back() == 0 ? 256 : body.back();
            return apdu;
        }
        return std::nullopt;
    }
    // Extended lengths: a zero byte, then two-byte Lc and/or Le.
    if (body.size() < 3) return std::nullopt;
    // Extended coding is a 00 byte, then two big-endian length bytes; 00 01 00 gives 256.
    const std::size_t first = static_cast<std::size_t>(body[1]) << 8 | body[2];
    if (body.size() == 3) {  // case 2 extended
        apdu.ne = first == 0 ? 65536 : static_cast<std::uint32_t>(first);
        return apdu;
    }
    // Lc 0000 cannot start a case 3 or 4 body.
    if (first == 0) return std::nullopt;
    if (body.size() == 3 + first) {  // case 3 extended
        apdu.data.assign(body.begin() + 3, body.end());
        return apdu;
    }
    // Case 4 extended is two-byte Lc, data, then two-byte Le: 2+Nc+2 bytes after the leading 00,
    // which makes 5+Nc in all; Le 0000 means 65536.
    if (body.size() == 5 + first) {  // case 4 extended
        apdu.data.assign(body.begin() + 3, body.begin() + 3 + static_cast<std::ptrdiff_t>(first));
        const std::size_t le = static_cast<std::size_t>(body[3 + first]) << 8 | body[4 + first];
        apdu.ne = le == 0 ? 65536 : static_cast<std::uint32_t>(le);
        return apdu;
    }
    return std::nullopt;
}

std::optional<std::vector<std::uint8_t>> EncodeCommandApdu(const CommandApdu& command) {
    constexpr std::size_t kMaxExtendedNc = 65535;
    const std::size_t nc = command.data.size();
    if (nc > kMaxExtendedNc) return std::nullopt;
    // With le_omitted, Le is dropped entirely, leaving case 1 or case 3.
    const std::uint32_t ne = command.le_omitted ? 0 : command.ne;
    std::vector<std::uint8_t> bytes{command.cla, command.ins, command.p1, command.p2};
    bytes.reserve(4 + 3 + nc + 2);
    // Nc over 255 or Ne over 256 forces extended coding for both fields; for example, Nc 10 with
    // Ne 300 emits 00, 00 0A, the data, then 01 2C.
    const bool extended = nc > 255 || ne > 256;
    if (!extended) {
        if (nc > 0) {
            bytes.push_back(static_cast<std::uint8_t>(nc));
            bytes.insert(bytes.end(), command.data.begin(), command.data.end());
        }
        if (ne > 0) bytes.push_back(static_cast<std::uint8_t>(ne == 256 ? 0 : ne));
        return bytes;
    }
    bytes.push_back(0x00);
    if (nc > 0) {
        bytes.push_back(static_cast<std::uint8_t>(nc >> 8));
        bytes.push_back(static_cast<std::uint8_t>(nc & 0xFF));
        bytes.insert(bytes.end(), command.data.begin(), command.data.end());
    }
    if (ne > 0) {
        // Any Ne from 65536 up is coded as 0000.
        const std::uint32_t le = ne >= 65536 ? 0 : ne;
        bytes.push_back(static_cast<std::uint8_t>(le >> 8));
        bytes.push_back(static_cast<std::uint8_t>(le & 0xFF));
    }
    return bytes;
}

std::optional<ResponseApdu> ParseResponseApdu(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 2) return std::nullopt;
    // The last two bytes are SW1 SW2; everything before them is data, which may be empty.
    const std::size_t data = bytes.size() - 2;
    ResponseApdu response;
    response.data.assign(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(data));
    response.sw = static_cast<std::uint16_t>(bytes[data] << 8 | bytes[data + 1]);
    return response;
}

}  // namespace oxl::sim
