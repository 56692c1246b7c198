// The Oxlet3 reader with a card behind a pseudo-terminal: the reader model (sim/oxlet3) on a
// paced line model (sim/line) whose port end is the host's side of the pseudo-terminal, so the
// host's speed and stop bits meet the reader's as on a real line (at another speed the bytes
// arrive garbled or not at all). A pseudo-terminal does not carry parity (host_line.h): the
// port end takes the reader's word length and parity as the host's, as a host that follows
// the reader's protocol sets them.
//
// The reader switches between command mode and card mode on the host's RTS, which a
// pseudo-terminal does not carry. The server plays RTS the way the reader driver moves it
// around its commands: a purge of the host's receive queue drops RTS (command mode: the
// commands "O", "C" and "W" at 9600 bit/s, 8 data bits, even parity, 2 stop bits, each
// answered with itself), and the answer to a reset command ("C" or "W") raises it, so the
// reader enters card mode and sends the card's ATR; from then on bytes are echoed and go to
// the card until the next purge. A power-off ("O") leaves it in command mode. CTS and DSR
// (card in, reader there) are not seen by the host.
//
// Threads: the line and the reader run on the line's own thread; the members run on the
// server's thread.
#pragma once

#include <memory>
#include <mutex>
#include <string_view>

#include "line/line.h"
#include "oxlet3/reader.h"
#include "tools/simserve/served_device.h"

namespace simserve {

class Oxlet3Served : public ServedDevice, private oxl::sim::LineEnd {
  public:
    // A reader holding a card of the named type (card/card_types.h).
    explicit Oxlet3Served(std::string_view cardType);
    ~Oxlet3Served() override;
    Oxlet3Served(const Oxlet3Served&) = delete;
    Oxlet3Served& operator=(const Oxlet3Served&) = delete;

    void SetHostLine(const sim::detect::LineParams& line, std::uint32_t nowMs) override;
    void HostPurgedInput(std::uint32_t nowMs) override;
    void Receive(std::span<const std::uint8_t> bytes, std::uint32_t nowMs) override;
    void Transmit(std::vector<std::uint8_t>& out, std::uint32_t nowMs) override;

  private:
    // The port end's settings: the host's speed and stop bits, the reader's parity.
    void ConfigurePortEnd();
    void OnCharacter(const oxl::sim::Received& character) override;
    void OnModemLines(const oxl::sim::ModemLines& lines) override;

    std::shared_ptr<oxl::sim::Line> line_;
    std::unique_ptr<oxl::sim::Oxlet3Reader> reader_;
    sim::detect::LineParams hostLine_;
    std::mutex mutex_;
    std::vector<std::uint8_t> toHost_;  // arrived at the port end, not yet handed over
    bool cardMode_ = false;             // RTS as the server plays it
};

}  // namespace simserve
