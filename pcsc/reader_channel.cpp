/*
 * Drives one reader through a ReaderSession. Every request is a smart-card IOCTL, and its NTSTATUS
 * becomes an Outcome; Judge refines failures by checking whether the interface is still offered
 * and the card still there. The public requests take use_ shared, so they run side by side, while
 * Shutdown takes it exclusively and waits for them before it drops the control FIFO and the
 * session. stateLock_ guards the stop flag, the pending wait and reportedPresent_. Presence
 * updates reportedPresent_, and WaitForCardEvent compares against it to report a change pcscd has
 * not yet seen.
 */
#include "pcsc/reader_channel.h"

#include <chrono>
#include <cstring>

#include "client/reader_session.h"
#include "pcsc/handler_log.h"
#include "pcsc/sim_control.h"
#include "pcsc/status_outcome.h"
#include "smclib/smclib.h"
#include "sys/orvioxl3.h"

namespace {

using Bytes = std::vector<unsigned char>;

// How often a wait for a card event looks whether the reader is still there or the wait was
// stopped: the reader's loss withdraws its interface but completes no request.
constexpr long kWaitSliceMs = 50;
// Room for the answer to a reset: the ATR buffer of the library's card capabilities.
constexpr ULONG kAtrRoom = 64;

// Packs a ULONG as its native bytes, the form in which the IOCTL inputs below carry tags, masks
// and power operations.
Bytes UlongBytes(ULONG value) {
    Bytes bytes(sizeof value);
    std::memcpy(bytes.data(), &value, sizeof value);
    return bytes;
}

// Translates the handler's protocol into the SCARD_PROTOCOL_* mask the driver's requests take. The
// final return is reached only for a value outside the enum.
ULONG ProtocolMask(ReaderChannel::Protocol protocol) {
    switch (protocol) {
        case ReaderChannel::Protocol::T0:
            return SCARD_PROTOCOL_T0;
        case ReaderChannel::Protocol::T1:
            return SCARD_PROTOCOL_T1;
        case ReaderChannel::Protocol::Raw:
            return SCARD_PROTOCOL_RAW;
    }
    return SCARD_PROTOCOL_UNDEFINED;
}

}  // namespace

std::unique_ptr<ReaderChannel> ReaderChannel::Open(const DeviceName& name,
                                                   const std::string& driverPath,
                                                   std::string* error) {
    nt::hosted::KernelOptions options;
    // A driver fault is logged, not turned into an abort of pcscd and every reader in it.
    options.onFault = [](const std::string& message) { HandlerLog("%s", message.c_str()); };
    std::unique_ptr<ReaderChannel> channel(new ReaderChannel);
    // When the session cannot be opened, the error text comes from the call it was passed to. The
    // half-built channel is then destroyed by the unique_ptr, and its destructor runs Shutdown.
    channel->session_ = ReaderSession::Open(driverPath, name.port, error, options);
    if (channel->session_ == nullptr) return nullptr;
    if (!name.controlPath.empty()) {
        // The control FIFO is started only when a control path was named, and it drives the
        // session's model. If it fails, the whole open fails.
        channel->control_ = SimControl::Start(name.controlPath, channel->session_->Model(), error);
        if (channel->control_ == nullptr) return nullptr;
    }
    channel->eventPresence_ = name.eventPresence;
    // The presence at open becomes the first reportedPresent_, so WaitForCardEvent reports only
    // changes after open. The outcome is ignored, which leaves false when the state cannot be
    // read.
    bool present = false;
    channel->CardPresent(&present);
    channel->reportedPresent_ = present;
    return channel;
}

ReaderChannel::~ReaderChannel() {
    Shutdown();
}

// Order matters here. StopWaiting first releases a polling wait that holds use_ shared, so the
// exclusive lock below waits only for requests in progress and not for that wait's timeout.
void ReaderChannel::Shutdown() {
    StopWaiting();
    {
        std::lock_guard state(stateLock_);
        shutDown_ = true;
    }
    std::unique_lock use(use_);
    control_.reset();  // before the model it drives
    session_.reset();
}

// The simultaneous-access count given to pcscd is the driver's maximum of serial readers.
int ReaderChannel::ReaderLimit() {
    return static_cast<int>(MAXIMUM_SERIAL_READERS);
}

// Reads the card state as one ULONG and takes no lock of its own. A failed or short answer is
// ReaderGone when the interface is withdrawn, and otherwise the status's own outcome.
Outcome ReaderChannel::CardState(std::uint32_t* state) {
    Bytes answer;
    NTSTATUS status = session_->Control(IOCTL_SMARTCARD_GET_STATE, {}, sizeof(ULONG), &answer);
    if (!NT_SUCCESS(status) || answer.size() < sizeof(ULONG)) {
        return session_->ReaderOffered() ? OutcomeOfStatus(status) : Outcome::ReaderGone;
    }
    std::memcpy(state, answer.data(), sizeof *state);
    return Outcome::Ok;
}

Outcome ReaderChannel::CardPresent(bool* present) {
    ULONG state = SCARD_UNKNOWN;
    Outcome outcome = CardState(&state);
    // Any state ordered above SCARD_ABSENT counts as present, so SCARD_UNKNOWN and SCARD_ABSENT
    // both read as no card.
    if (outcome == Outcome::Ok) *present = state > SCARD_ABSENT;
    return outcome;
}

// A withdrawn interface is ReaderGone whatever the status. The outcomes BufferTooSmall,
// NotSupported and ReaderGone stand as they are. Any other failure becomes NoCard when the card is
// now absent; for example, a timeout on a card pulled mid-request reads as NoCard.
Outcome ReaderChannel::Judge(std::int32_t status) {
    if (!session_->ReaderOffered()) return Outcome::ReaderGone;
    Outcome outcome = OutcomeOfStatus(status);
    if (outcome == Outcome::BufferTooSmall || outcome == Outcome::NotSupported ||
        outcome == Outcome::ReaderGone) {
        return outcome;
    }
    // Starting at true keeps the status's own outcome when the presence check itself fails.
    bool present = true;
    if (CardPresent(&present) == Outcome::Ok && !present) return Outcome::NoCard;
    return outcome;
}

Outcome ReaderChannel::Power(PowerAction action, std::vector<std::uint8_t>* atr) {
    atr->clear();
    std::shared_lock use(use_);
    if (session_ == nullptr || !session_->ReaderOffered()) return Outcome::ReaderGone;
    ULONG operation = action == PowerAction::Down        ? SCARD_POWER_DOWN
                      : action == PowerAction::ColdReset ? SCARD_COLD_RESET
                                                         : SCARD_WARM_RESET;
    // A warm reset of a card below SCARD_POWERED is sent as a cold reset instead. A state that
    // cannot be read ends the request with that outcome.
    if (operation == SCARD_WARM_RESET) {
        ULONG state = SCARD_UNKNOWN;
        Outcome outcome = CardState(&state);
        if (outcome != Outcome::Ok) return outcome;
        if (state < SCARD_POWERED) operation = SCARD_COLD_RESET;
    }
    Bytes answer;
    NTSTATUS status = session_->Control(IOCTL_SMARTCARD_POWER, UlongBytes(operation),
                                        operation == SCARD_POWER_DOWN ? 0 : kAtrRoom, &answer);
    if (!NT_SUCCESS(status)) return Judge(status);
    atr->assign(answer.begin(), answer.end());
    return Outcome::Ok;
}

// Expects use_ to be held already, so Transmit can call it in the middle of a request. ReaderGone
// and NoCard come first; otherwise the two protocol statuses get outcomes of their own, and the
// rest keep Judge's.
Outcome ReaderChannel::SelectProtocolLocked(Protocol protocol) {
    Bytes selected;
    NTSTATUS status = session_->Control(
        IOCTL_SMARTCARD_SET_PROTOCOL, UlongBytes(ProtocolMask(protocol)), sizeof(ULONG), &selected);
    if (NT_SUCCESS(status)) return Outcome::Ok;
    Outcome outcome = Judge(status);
    if (outcome == Outcome::ReaderGone || outcome == Outcome::NoCard) return outcome;
    if (status == STATUS_INVALID_DEVICE_REQUEST) return Outcome::ProtocolRefused;
    if (status == STATUS_DEVICE_PROTOCOL_ERROR) return Outcome::NegotiationFailed;
    return outcome;
}

Outcome ReaderChannel::SelectProtocol(Protocol protocol) {
    std::shared_lock use(use_);
    if (session_ == nullptr || !session_->ReaderOffered()) return Outcome::ReaderGone;
    return SelectProtocolLocked(protocol);
}

Outcome ReaderChannel::Transmit(Protocol protocol, const std::uint8_t* command,
                                std::size_t commandLength, std::uint8_t* answer,
                                std::size_t* answerLength) {
    const std::size_t room = *answerLength;
    *answerLength = 0;
    std::shared_lock use(use_);
    if (session_ == nullptr || !session_->ReaderOffered()) return Outcome::ReaderGone;
    // The request is a SCARD_IO_REQUEST-sized header (the mask, then the header length) followed
    // by the command, and the reply's first kHeader bytes are skipped the same way.
    constexpr std::size_t kHeader = sizeof(SCARD_IO_REQUEST);
    // The request and reply lengths travel as 32-bit values.
    if (commandLength > 0xFFFF'0000u || room > 0xFFFF'0000u) return Outcome::BufferTooSmall;
    const ULONG mask = ProtocolMask(protocol);
    Bytes request = UlongBytes(mask);
    Bytes headerLength = UlongBytes(kHeader);
    request.insert(request.end(), headerLength.begin(), headerLength.end());
    request.insert(request.end(), command, command + commandLength);
    Bytes reply;
    // The output size is the header plus room. With an 8-byte header, a caller with 258 bytes of
    // room asks for 266.
    NTSTATUS status = session_->Control(IOCTL_SMARTCARD_TRANSMIT, request,
                                        static_cast<ULONG>(kHeader + room), &reply);
    ULONG state = SCARD_UNKNOWN;
    // Only STATUS_INVALID_DEVICE_STATE together with a readable SCARD_NEGOTIABLE state leads to
    // the selection and resend. Any other failure goes straight to Judge.
    if (status == STATUS_INVALID_DEVICE_STATE && CardState(&state) == Outcome::Ok &&
        state == SCARD_NEGOTIABLE) {
        // Reset but no protocol chosen yet (a client that skipped the selection): choose the
        // one the command is for, then send it.
        Outcome selected = SelectProtocolLocked(protocol);
        if (selected != Outcome::Ok) return selected;
        // The command is resent once only; a second failure is judged like any other.
        status = session_->Control(IOCTL_SMARTCARD_TRANSMIT, request,
                                   static_cast<ULONG>(kHeader + room), &reply);
    }
    if (!NT_SUCCESS(status)) return Judge(status);
    // A reply shorter than the header, or with more payload than the caller's room, is a failure
    // and is never truncated.
    if (reply.size() < kHeader || reply.size() - kHeader > room) return Outcome::Failed;
    std::memcpy(answer, reply.data() + kHeader, reply.size() - kHeader);
    *answerLength = reply.size() - kHeader;
    return Outcome::Ok;
}

Outcome ReaderChannel::Attribute(std::uint32_t tag, std::uint8_t* value, std::size_t* length) {
    // Room is capped so that it fits the 32-bit output length the request carries.
    const std::size_t room = std::min<std::size_t>(*length, 0xFFFF'0000u);
    *length = 0;
    std::shared_lock use(use_);
    if (session_ == nullptr || !session_->ReaderOffered()) return Outcome::ReaderGone;
    Bytes answer;
    NTSTATUS status = session_->Control(IOCTL_SMARTCARD_GET_ATTRIBUTE, UlongBytes(tag),
                                        static_cast<ULONG>(room), &answer);
    if (!NT_SUCCESS(status)) {
        // An attribute of a card that is not reset (the ATR of an unpowered card) is no
        // failure of the reader: there is just no value.
        if (status == STATUS_INVALID_DEVICE_STATE && session_->ReaderOffered()) return Outcome::Ok;
        return Judge(status);
    }
    // An answer larger than the room asked for is refused, so memcpy never writes past *length.
    if (answer.size() > room) return Outcome::Failed;
    std::memcpy(value, answer.data(), answer.size());
    *length = answer.size();
    return Outcome::Ok;
}

Outcome ReaderChannel::SetAttribute(std::uint32_t tag, const std::uint8_t* value,
                                    std::size_t length) {
    std::shared_lock use(use_);
    if (session_ == nullptr || !session_->ReaderOffered()) return Outcome::ReaderGone;
    // The value travels after the tag's bytes, and no output is requested.
    if (length > 0xFFFF'0000u) return Outcome::BufferTooSmall;
    Bytes request = UlongBytes(tag);
    request.insert(request.end(), value, value + length);
    Bytes answer;
    NTSTATUS status = session_->Control(IOCTL_SMARTCARD_SET_ATTRIBUTE, request, 0, &answer);
    return NT_SUCCESS(status) ? Outcome::Ok : Judge(status);
}

Outcome ReaderChannel::Vendor(std::uint32_t function, const std::uint8_t* input,
                              std::size_t inputLength, std::uint8_t* output, std::size_t room,
                              std::size_t* returned) {
    *returned = 0;
    std::shared_lock use(use_);
    if (session_ == nullptr || !session_->ReaderOffered()) return Outcome::ReaderGone;
    // The function number is 12 bits of the control code; below the vendor range are the
    // standard requests, which have entry points of their own.
    if (function < SCARD_VENDOR_FUNCTION_FIRST || function > 0xFFF) return Outcome::NotSupported;
    // Both lengths must fit the 32-bit sizes of the request.
    if (inputLength > 0xFFFF'0000u || room > 0xFFFF'0000u) return Outcome::BufferTooSmall;
    Bytes request(input, input + inputLength);
    Bytes answer;
    NTSTATUS status =
        session_->Control(SCARD_CTL_CODE(function), request, static_cast<ULONG>(room), &answer);
    if (!NT_SUCCESS(status)) return Judge(status);
    if (answer.size() > room) return Outcome::Failed;
    std::memcpy(output, answer.data(), answer.size());
    *returned = answer.size();
    return Outcome::Ok;
}

// Each successful check records what pcscd was told, which resets the baseline WaitForCardEvent
// compares with. A failed check leaves that baseline as it was.
Outcome ReaderChannel::Presence(bool* present) {
    std::shared_lock use(use_);
    if (session_ == nullptr || !session_->ReaderOffered()) return Outcome::ReaderGone;
    Outcome outcome = CardPresent(present);
    if (outcome == Outcome::Ok) {
        std::lock_guard state(stateLock_);
        reportedPresent_ = *present;
    }
    return outcome;
}

// Nothing here clears stopping_, so every later wait returns at once. A wait in progress has its
// request cancelled under the same lock AwaitChange uses to publish it.
void ReaderChannel::StopWaiting() {
    std::lock_guard state(stateLock_);
    stopping_ = true;
    if (pending_ != nullptr) pending_->Cancel();
}

// Waits for the card to go (present) or come (!present), at most timeLeftMs (negative: no
// limit); *changed tells whether the request ended before the wait did.
Outcome ReaderChannel::AwaitChange(bool present, long timeLeftMs, bool* changed) {
    *changed = false;
    std::unique_ptr<nt::hosted::PendingRequest> request;
    {
        // The request is started and published in pending_ under stateLock_. StopWaiting therefore
        // either sets stopping_ first, and no request is started, or finds pending_ and cancels
        // it.
        std::lock_guard state(stateLock_);
        if (stopping_) return Outcome::Ok;
        request = session_->ControlAsync(present ? IOCTL_SMARTCARD_IS_ABSENT
                                                 : IOCTL_SMARTCARD_IS_PRESENT);
        pending_ = request.get();
    }
    // With a negative timeLeftMs this end is never read: the slice stays at kWaitSliceMs, and only
    // a completion, the reader's loss or a stop ends the loop.
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeLeftMs);
    Outcome outcome = Outcome::Ok;
    for (;;) {
        // Waiting in slices lets the loop notice a withdrawn reader or a stop. With 120 ms left,
        // the slices are 50, 50 and 20.
        long slice = kWaitSliceMs;
        if (timeLeftMs >= 0) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                end - std::chrono::steady_clock::now());
            if (left.count() <= 0) break;
            slice = std::min<long>(slice, static_cast<long>(left.count()));
        }
        if (request->Wait(slice)) {
            *changed = true;
            break;
        }
        if (!session_->ReaderOffered()) {
            outcome = Outcome::ReaderGone;
            break;
        }
        std::lock_guard state(stateLock_);
        if (stopping_) break;
    }
    {
        std::lock_guard state(stateLock_);
        // pending_ is cleared before the request is cancelled and awaited, so StopWaiting never
        // touches a request that is about to be destroyed.
        pending_ = nullptr;
    }
    // The request is always finished, and cancelled first if it is still running, before the
    // unique_ptr destroys it.
    if (!request->Done()) request->Cancel();
    request->Wait();
    // A completion with a failure status is not a card change. A cancellation keeps the loop's
    // outcome, and any other status is judged.
    if (*changed && !NT_SUCCESS(request->Status())) {
        *changed = false;
        // Cancelled by StopWaiting, or refused: a wait that is not the card's doing.
        if (request->Status() != STATUS_CANCELLED) outcome = Judge(request->Status());
    }
    return outcome;
}

Outcome ReaderChannel::WaitForCardEvent(int timeoutMs) {
    // use_ is held shared for the whole wait, which is why Shutdown stops the wait before it takes
    // use_ exclusively.
    std::shared_lock use(use_);
    if (session_ == nullptr || !session_->ReaderOffered()) return Outcome::ReaderGone;
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        {
            std::lock_guard state(stateLock_);
            if (stopping_) return Outcome::Ok;
        }
        if (!session_->ReaderOffered()) return Outcome::ReaderGone;
        bool present = false;
        Outcome outcome = CardPresent(&present);
        if (outcome != Outcome::Ok) return outcome;
        {
            std::lock_guard state(stateLock_);
            // A presence that differs from the last one reported through Presence is an event
            // pcscd has not seen yet, and it is returned before any wait. A card inserted between
            // two polls is reported even though it arrived before this call.
            if (present != reportedPresent_) return Outcome::Ok;
        }
        long left = -1;
        if (timeoutMs >= 0) {
            left = static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                         end - std::chrono::steady_clock::now())
                                         .count());
            // The time is checked again on each round, so a timeout of zero reports only a change
            // that was already pending.
            if (left <= 0) return Outcome::Ok;
        }
        bool changed = false;
        // The wait is for the opposite of the current state: IS_ABSENT when a card is in,
        // IS_PRESENT when none is.
        outcome = AwaitChange(present, left, &changed);
        // A completion that changed nothing (the reader's loss completes the request too)
        // goes round again, where the loss or the change shows.
        if (outcome != Outcome::Ok || !changed) return outcome;
    }
}
