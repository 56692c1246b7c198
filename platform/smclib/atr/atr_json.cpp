/*
 * Parses the bytes once with ParseAtr and writes the result as one JSON object through JsonWriter,
 * which only tracks whether the next item needs a leading comma. Helpers write the interface
 * levels, the protocol list and numbers where 0 becomes null. The decoded fields follow reason
 * only when structure_complete is set, whatever the status is.
 */
#include "atr/atr_json.h"

#include <optional>
#include <string_view>

#include "atr/atr.h"
#include "atr/hex.h"

namespace oxl::smclib {
namespace {

// Appends comma-separated members and elements; the caller writes the brackets.
class JsonWriter {
  public:
    // after_key_ makes the following value skip its comma, so each Key must be followed by exactly
    // one value call or one Open.
    void Key(std::string_view name) {
        Separate();
        Quoted(name);
        out_ += ':';
        after_key_ = true;
    }
    void String(std::string_view value) {
        Separate();
        Quoted(value);
    }
    void Number(unsigned value) {
        Separate();
        out_ += std::to_string(value);
    }
    void Bool(bool value) {
        Separate();
        out_ += value ? "true" : "false";
    }
    void Null() {
        Separate();
        out_ += "null";
    }
    // ToHex of a one-byte span gives two lower-case digits, for example "3b"; an absent byte gives
    // null.
    void HexByte(const std::optional<std::uint8_t>& value) {
        if (value) {
            String(ToHex(std::span<const std::uint8_t>(&*value, 1)));
        } else {
            Null();
        }
    }
    // first_ is set after the separator so the first member inside the new bracket gets no comma;
    // Close clears it so a later sibling does.
    void Open(char bracket) {
        Separate();
        out_ += bracket;
        first_ = true;
    }
    void Close(char bracket) {
        out_ += bracket;
        first_ = false;
    }
    std::string Take() { return std::move(out_); }

  private:
    void Separate() {
        if (after_key_) {
            after_key_ = false;
            return;
        }
        if (!first_) out_ += ',';
        first_ = false;
    }
    void Quoted(std::string_view text) {
        static constexpr char kDigits[] = "0123456789abcdef";
        out_ += '"';
        for (char c : text) {
            const auto u = static_cast<unsigned char>(c);
            if (c == '"' || c == '\\') {
                out_ += '\\';
                out_ += c;
            } else if (u < 0x20) {
                out_ += "\\u00";
                out_ += kDigits[u >> 4];
                out_ += kDigits[u & 0x0F];
            } else {
                out_ += c;
            }
        }
        out_ += '"';
    }

    std::string out_;
    bool first_ = true;
    bool after_key_ = false;
};

// The parser sets Fi, Di and fmax_khz to 0 for a reserved code, so 0 is shown as null.
void NumberOrNull(JsonWriter& json, unsigned value) {
    if (value != 0) {
        json.Number(value);
    } else {
        json.Null();
    }
}

void Interface(JsonWriter& json, const Atr& atr) {
    json.Open('[');
    for (std::size_t i = 0; i < atr.level_count; ++i) {
        const InterfaceBytes& level = atr.levels[i];
        json.Open('{');
        json.Key("TA");
        json.HexByte(level.ta);
        json.Key("TB");
        json.HexByte(level.tb);
        json.Key("TC");
        json.HexByte(level.tc);
        json.Key("TD");
        json.HexByte(level.td);
        json.Close('}');
    }
    json.Close(']');
}

void Protocols(JsonWriter& json, const Atr& atr) {
    json.Open('[');
    // Asking each of T=0 to T=15 in turn keeps the list sorted.
    for (unsigned t = 0; t < 16; ++t) {
        if (atr.Offers(t)) json.String("T=" + std::to_string(t));
    }
    json.Close(']');
}

}  // namespace

std::string AtrToJson(std::span<const std::uint8_t> bytes) {
    const Atr atr = ParseAtr(bytes);
    JsonWriter json;
    json.Open('{');
    json.Key("atr");
    // This is the input as given, not the decoded bytes, so the 0x03 form and any bytes past 33
    // stay visible.
    json.String(ToHex(bytes));
    json.Key("valid");
    json.Bool(atr.status == AtrStatus::Valid);
    if (atr.status != AtrStatus::Valid) {
        json.Key("reason");
        // Incomplete has its own fixed text; Malformed uses the parser's static reason.
        json.String(atr.status == AtrStatus::Incomplete ? "incomplete: more bytes needed"
                                                        : atr.reason);
    }
    if (atr.structure_complete) {
        json.Key("convention");
        json.String(atr.convention == Convention::Direct ? "direct" : "inverse");
        json.Key("interface");
        Interface(json, atr);
        json.Key("historical");
        json.String(ToHex(atr.Historical()));
        json.Key("tck");
        json.HexByte(atr.tck);
        json.Key("tck_ok");
        // Without a TCK byte tck_ok means nothing, so null is written rather than false.
        if (atr.tck) {
            json.Bool(atr.tck_ok);
        } else {
            json.Null();
        }
        json.Key("protocols");
        Protocols(json, atr);
        json.Key("Fi");
        NumberOrNull(json, atr.fi);
        json.Key("Di");
        NumberOrNull(json, atr.di);
        json.Key("fmax_khz");
        NumberOrNull(json, atr.fmax_khz);
        json.Key("N");
        json.Number(atr.n);
        json.Key("WI");
        json.Number(atr.wi);
        json.Key("IFSC");
        json.Number(atr.t1.ifsc);
        json.Key("CWI");
        json.Number(atr.t1.cwi);
        json.Key("BWI");
        json.Number(atr.t1.bwi);
        json.Key("EDC");
        json.String(atr.t1.edc == Edc::Crc ? "CRC" : "LRC");
        json.Key("specific_mode");
        json.Bool(atr.specific_mode);
    }
    json.Close('}');
    return json.Take();
}

}  // namespace oxl::smclib
