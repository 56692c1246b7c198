#pragma once
// A small ISO/IEC 7816-4 card application: a master file 3F00 with a few transparent
// elementary files, and a test command for long transfers.
//
// Commands (CLA 00 unless said otherwise):
//   SELECT        A4 P1=00 P2=00|0C, data = file identifier (2 bytes; none selects the MF).
//                 Answers no data: 9000, 6A82 unknown file, 6A86 other P1/P2, 6700 other Lc.
//   READ BINARY   B0 P1P2 = offset (15 bits), Le. Needs a selected EF (6986). Gives
//                 min(Le, rest of file); 6282 when the file ends before Le bytes, 6B00 offset
//                 beyond the end, 6700 without Le, 6A81 short file identifier (b8 of P1).
//   UPDATE BINARY D6 P1P2 = offset, data. 6B00 offset beyond the end, 6700 data past the end
//                 or no data. Contents survive resets, as in EEPROM.
//   TEST DATA     CLA 80, CE: answers P1P2 bytes (0..4096, byte i = i mod 256) whatever Le
//                 says, so a transport can be measured with long answers; 6A86 above 4096.
//   ECHO          CLA 80, EE: answers its command data, at most Ne bytes (a case 4 command).
//   GET RESPONSE  C0: 6985. Answer data waiting for it is held by the T=0 transport, which
//                 passes the command on only when it holds none.
// Other INS: 6D00; other CLA: 6E00. A reset or power-off forgets the selection.
//
// Files: EF 2F00 (32 bytes), EF 0001 (256 bytes), EF 0002 (1024 bytes), each filled with a
// counting pattern at start. Not thread-safe; the card owning it drives it.
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "card/apdu.h"
#include "card/card_application.h"

namespace oxl::sim {

inline constexpr std::uint16_t kSwOk = 0x9000;
inline constexpr std::uint16_t kSwEndOfFile = 0x6282;
inline constexpr std::uint16_t kSwWrongLength = 0x6700;
inline constexpr std::uint16_t kSwNoCurrentEf = 0x6986;
inline constexpr std::uint16_t kSwConditionsNotSatisfied = 0x6985;
inline constexpr std::uint16_t kSwFunctionNotSupported = 0x6A81;
inline constexpr std::uint16_t kSwFileNotFound = 0x6A82;
inline constexpr std::uint16_t kSwWrongP1P2 = 0x6A86;
inline constexpr std::uint16_t kSwWrongOffset = 0x6B00;
inline constexpr std::uint16_t kSwInsNotSupported = 0x6D00;
inline constexpr std::uint16_t kSwClaNotSupported = 0x6E00;

inline constexpr std::uint8_t kInsSelect = 0xA4;
inline constexpr std::uint8_t kInsReadBinary = 0xB0;
inline constexpr std::uint8_t kInsUpdateBinary = 0xD6;
inline constexpr std::uint8_t kInsGetResponse = 0xC0;
inline constexpr std::uint8_t kInsTestData = 0xCE;
inline constexpr std::uint8_t kInsEcho = 0xEE;
inline constexpr std::uint8_t kClaProprietary = 0x80;
inline constexpr std::uint32_t kTestDataMax = 4096;

class Application final : public CardApplication {
  public:
    Application();

    ResponseApdu Process(const CommandApdu& command) override;
    // SELECT, UPDATE BINARY and ECHO, whatever the class byte.
    bool TakesData(std::uint8_t cla, std::uint8_t ins) const override;
    // Both forget the selection; file contents stay.
    void OnReset(ResetKind kind) override;
    void OnPowerOff() override;

  private:
    ResponseApdu Select(const CommandApdu& command);
    ResponseApdu ReadBinary(const CommandApdu& command);
    ResponseApdu UpdateBinary(const CommandApdu& command);
    ResponseApdu TestData(const CommandApdu& command) const;
    static ResponseApdu Echo(const CommandApdu& command);

    std::map<std::uint16_t, std::vector<std::uint8_t>> files_;
    std::optional<std::uint16_t> current_ef_;
};

}  // namespace oxl::sim
