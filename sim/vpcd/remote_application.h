#pragma once
// A card application that is not ours: each command APDU goes to a vpcd peer (vsmartcard's
// vicc, or anything that speaks its protocol) and the peer's response APDU comes back. The card
// model around it keeps the ATR, PTS and the T=0 and T=1 transports; only APDUs travel.
//
// Connection: we play the vpcd side. The application listens on 127.0.0.1:port and waits
// (bounded by connect_timeout) for the peer to connect; with a launcher it first starts the
// peer itself as `launcher PORT` (PeerProcess) and stops waiting as soon as that exits. The
// constructor does all this, so a reader model that later resets the card does not wait for a
// process to start.
//
// Controls: a cold reset sends power-off (when the card had power) and power-on, a warm reset
// sends reset, power-off sends power-off; none of them is answered.
//
// Failures: a connection that never came, a peer that closes or fails, a frame it cuts short,
// an answer of fewer than two bytes, no answer within answer_timeout: the connection is
// dropped, `report` gets one line saying what happened, and every command answers 6F00 (no
// precise diagnosis) until a cold reset finds a new peer: with a launcher, the reset starts a
// fresh one (a fresh card, whose files start over); without, it takes a client that has
// connected meanwhile, without waiting. A port that cannot be listened on is reported once and
// leaves the card answering 6F00 for good. A command too long for a frame answers 6700 and
// keeps the connection.
//
// Threads: the card that owns it drives it on one thread (the line model's); Process blocks
// that thread for one round trip, at most answer_timeout, and a cold reset that has to find a
// new peer blocks it for up to connect_timeout.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "card/card_application.h"
#include "vpcd/frame_connection.h"
#include "vpcd/peer_process.h"

namespace oxl::sim::vpcd {

inline constexpr std::uint16_t kSwNoPrecise = 0x6F00;

struct RemoteOptions {
    std::uint16_t port = 0;  // 127.0.0.1:port to listen on; 0: a free one
    std::string launcher;    // run as `launcher PORT` to start the peer; empty: one comes by itself
    Milliseconds connect_timeout{10'000};
    Milliseconds answer_timeout{2'000};
    // Told each failure in one line; null: written to standard error.
    std::function<void(const std::string&)> report;
};

class RemoteApplication final : public CardApplication {
  public:
    explicit RemoteApplication(RemoteOptions options);
    ~RemoteApplication() override;
    RemoteApplication(const RemoteApplication&) = delete;
    RemoteApplication& operator=(const RemoteApplication&) = delete;

    bool Connected() const { return connection_ != nullptr; }
    // The port listened on; 0 when listening failed.
    std::uint16_t Port() const { return listener_ ? listener_->Port() : 0; }

    ResponseApdu Process(const CommandApdu& command) override;
    // The interindustry instructions with command data (iso_instructions.h), whatever CLA says.
    bool TakesData(std::uint8_t cla, std::uint8_t ins) const override;
    void OnReset(ResetKind kind) override;
    void OnPowerOff() override;

  private:
    void FindPeer(Milliseconds timeout);
    void SendControl(Control control);
    void Drop(const std::string& why);
    void Report(const std::string& line) const;

    RemoteOptions options_;
    std::unique_ptr<LoopbackListener> listener_;
    std::unique_ptr<PeerProcess> peer_;
    std::unique_ptr<FrameConnection> connection_;
    bool powered_ = false;
};

}  // namespace oxl::sim::vpcd
