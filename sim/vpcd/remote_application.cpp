/*
 * Plays a card application whose answers come from a vpcd peer over a loopback socket. The
 * constructor opens the listener and waits for a peer, starting the launcher first when one is
 * set. Process forwards each command APDU as a frame and returns the answer, and the reset and
 * power hooks send one-byte controls. A failure drops the connection; every command then gets
 * kSwNoPrecise until a cold reset finds a new peer.
 */
#include "vpcd/remote_application.h"

#include <cstdio>
#include <utility>

#include "vpcd/iso_instructions.h"

namespace oxl::sim::vpcd {
namespace {

constexpr std::uint16_t kSwWrongLength = 0x6700;
constexpr const char* kUntilReset = "; the card answers 6F00 until a cold reset finds a new peer";

ResponseApdu Status(std::uint16_t sw) {
    return ResponseApdu{{}, sw};
}

}  // namespace

RemoteApplication::RemoteApplication(RemoteOptions options) : options_(std::move(options)) {
    std::string error;
    listener_ = LoopbackListener::Open(options_.port, &error);
    // Without a listener no peer is ever sought, because OnReset calls FindPeer only when
    // listener_ is set.
    if (!listener_) {
        Report(error + "; the card answers 6F00");
        return;
    }
    FindPeer(options_.connect_timeout);
}

RemoteApplication::~RemoteApplication() {
    connection_.reset();  // the peer leaves when its connection closes
    // The connection closes first so that the peer can leave within End's grace period instead of
    // being signalled.
    peer_.reset();
}

void RemoteApplication::FindPeer(Milliseconds timeout) {
    std::string error;
    if (!options_.launcher.empty()) {
        peer_.reset();
        peer_ = PeerProcess::Start(options_.launcher, listener_->Port(), &error);
        if (!peer_) {
            Report(error + kUntilReset);
            return;
        }
    }
    PeerProcess* peer = peer_.get();
    connection_ = listener_->Accept(
        timeout, [peer] { return peer == nullptr || peer->Running(); }, &error);
    if (connection_) {
        powered_ = false;  // a new peer is a card that has not had power yet
        return;
    }
    if (peer != nullptr && !peer->Running()) {
        error = options_.launcher + " " + peer->Outcome() + " before it connected";
    }
    Report(error + kUntilReset);
}

ResponseApdu RemoteApplication::Process(const CommandApdu& command) {
    if (!connection_) return Status(kSwNoPrecise);
    const auto bytes = EncodeCommandApdu(command);
    // An APDU that cannot be encoded, or that is longer than a frame allows, gets 6700 and keeps
    // the connection.
    if (!bytes || bytes->size() > kMaxFrameBody) return Status(kSwWrongLength);
    std::string error;
    if (!connection_->Send(*bytes, &error)) {
        Drop(error);
        return Status(kSwNoPrecise);
    }
    std::vector<std::uint8_t> answer;
    if (connection_->Receive(&answer, options_.answer_timeout, &error) != ReceiveStatus::Frame) {
        Drop(error);
        return Status(kSwNoPrecise);
    }
    auto response = ParseResponseApdu(answer);
    if (!response) {
        Drop("a malformed answer of " + std::to_string(answer.size()) +
             " bytes (a response needs a status word)");
        return Status(kSwNoPrecise);
    }
    return std::move(*response);
}

bool RemoteApplication::TakesData(std::uint8_t /*cla*/, std::uint8_t ins) const {
    return InstructionTakesData(ins);
}

void RemoteApplication::OnReset(ResetKind kind) {
    if (kind == ResetKind::Warm) {
        SendControl(Control::Reset);
        return;
    }
    if (!connection_ && listener_) {
        // Without a launcher a cold reset accepts only a client that is already waiting (time-out
        // 0), so it does not block.
        FindPeer(options_.launcher.empty() ? Milliseconds{0} : options_.connect_timeout);
    }
    // A card that is already powered is powered off first, so the peer sees a full power cycle.
    if (powered_) SendControl(Control::PowerOff);
    SendControl(Control::PowerOn);
    powered_ = true;
}

void RemoteApplication::OnPowerOff() {
    SendControl(Control::PowerOff);
    powered_ = false;
}

void RemoteApplication::SendControl(Control control) {
    if (!connection_) return;
    const auto byte = static_cast<std::uint8_t>(control);
    std::string error;
    if (!connection_->Send(std::span(&byte, 1), &error)) Drop(error);
}

void RemoteApplication::Drop(const std::string& why) {
    connection_.reset();
    Report(why + kUntilReset);
}

void RemoteApplication::Report(const std::string& line) const {
    // Uses the bound port when the listener exists, which differs from options_.port when that was
    // 0.
    const std::uint16_t port = listener_ ? listener_->Port() : options_.port;
    const std::string text = "vpcd card on 127.0.0.1:" + std::to_string(port) + ": " + line;
    if (options_.report) {
        options_.report(text);
    } else {
        std::fprintf(stderr, "%s\n", text.c_str());
    }
}

}  // namespace oxl::sim::vpcd
