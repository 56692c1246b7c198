#pragma once
// Test benches for the protocol engines, with no kernel and no driver.
//
// EngineContext: a SMARTCARD_EXTENSION with its own 288-byte library buffers and one client
// buffer used for both the transmit request and its reply, as a buffered request shares them.
//
// T1Bench: a card model behind a stand-in for the reader driver's T=1 loop. Each exchange is
// request -> line -> card -> line -> reply as the driver does it: it reads the prologue and
// then LEN + EDC bytes, and hands over an empty reply when fewer arrived (its read timed out).
// Faults picked per exchange are applied on the line in either direction.
#include <cstdint>
#include <functional>
#include <vector>

#include "card/card.h"
#include "smclib/smclib.h"

namespace oxl::smclib::testing {

using Bytes = std::vector<std::uint8_t>;

class EngineContext {
  public:
    EngineContext();
    EngineContext(const EngineContext&) = delete;
    EngineContext& operator=(const EngineContext&) = delete;

    // Puts a transmit request (header and `apdu`) in the client buffer, with room for
    // `replyCapacity` answer bytes behind the reply header.
    void SetCommand(const Bytes& apdu, std::size_t replyCapacity = 4096);
    // The answer bytes behind the reply header, as *Information says.
    Bytes Answer() const;
    // The block or command the last request call built.
    Bytes Sent() const;
    // Hands `bytes` to the engine as the card's reply (at most the reply buffer's size).
    void SetReply(const Bytes& bytes);

    SMARTCARD_EXTENSION ext{};
    ULONG_PTR information = 0;

  private:
    std::vector<UCHAR> request_;
    std::vector<UCHAR> reply_;
    std::vector<UCHAR> client_;
};

enum class Fault : std::uint8_t {
    None,
    DropRequest,      // the card hears nothing
    DropRequestByte,  // the card misses the last byte and sees the line fall quiet
    CorruptRequest,   // one byte of our block arrives damaged
    DropReply,        // nothing comes back
    DropReplyByte,    // one byte after the prologue is lost
    CorruptReply,     // one byte other than LEN is damaged
    BadLen,           // LEN arrives as FF
    WrongNs,          // the card's I-block carries the other N(S) (EDC still right)
};
inline constexpr Fault kAllFaults[] = {Fault::DropRequest,  Fault::DropRequestByte,
                                       Fault::CorruptRequest, Fault::DropReply,
                                       Fault::DropReplyByte, Fault::CorruptReply,
                                       Fault::BadLen,        Fault::WrongNs};
const char* FaultName(Fault fault);

struct ExchangeRecord {
    Bytes sent;        // our block as built
    Bytes received;    // the reply handed to the engine
    std::uint8_t wtx;  // T1.Wtx when the driver read the reply
};

class T1Bench {
  public:
    // Powers the card and sets the capabilities from its ATR, as after a cold reset.
    explicit T1Bench(sim::CardConfig config);

    // One transmit: the driver's loop until the engine stops asking for more. Gives up (and
    // fails the test) after `kExchangeGuard` exchanges, which only an endless engine reaches.
    NTSTATUS Transmit(const Bytes& apdu, std::size_t replyCapacity = 4096);

    static constexpr std::size_t kExchangeGuard = 100000;
    std::function<Fault(std::size_t exchange)> faults;  // by exchange number since creation
    // The damaged byte's position and value come from this, so faults replay with a seed.
    std::function<std::uint32_t()> random = [] { return 0u; };
    std::vector<ExchangeRecord> log;
    sim::Card card;
    EngineContext context;
    bool crc;

  private:
    Bytes CarryRequest(const Bytes& block, Fault fault);
    Bytes DriverRead(Bytes line, Fault fault);
    std::size_t exchanges_ = 0;
};

// Expected answers of the card application, from its definition.
Bytes TestDataAnswer(std::size_t length);  // 80 CE: byte i = i mod 256, then 90 00
Bytes Apdu(std::initializer_list<std::uint8_t> bytes);

}  // namespace oxl::smclib::testing
