#include "card/apdu.h"

namespace oxl::sim {

std::vector<std::uint8_t> ResponseApdu::Bytes() const {
    std::vector<std::uint8_t> bytes = data;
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
        apdu.ne = body[0] == 0 ? 256 : body[0];
        return apdu;
    }
    if (body[0] != 0) {  // case 3 or 4 short
        const std::size_t nc = body[0];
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
    const std::size_t first = static_cast<std::size_t>(body[1]) << 8 | body[2];
    if (body.size() == 3) {  // case 2 extended
        apdu.ne = first == 0 ? 65536 : static_cast<std::uint32_t>(first);
        return apdu;
    }
    if (first == 0) return std::nullopt;
    if (body.size() == 3 + first) {  // case 3 extended
        apdu.data.assign(body.begin() + 3, body.end());
        return apdu;
    }
    if (body.size() == 5 + first) {  // case 4 extended
        apdu.data.assign(body.begin() + 3, body.begin() + 3 + static_cast<std::ptrdiff_t>(first));
        const std::size_t le = static_cast<std::size_t>(body[3 + first]) << 8 | body[4 + first];
        apdu.ne = le == 0 ? 65536 : static_cast<std::uint32_t>(le);
        return apdu;
    }
    return std::nullopt;
}

}  // namespace oxl::sim
