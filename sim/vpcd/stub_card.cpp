/*
 * Answers frames one at a time on the calling thread: an empty frame is skipped, a one-byte frame
 * is a control of which only GetAtr is answered (with kStubAtr), and any longer frame is an APDU
 * answered 90 00.
 */
#include "vpcd/stub_card.h"

namespace oxl::sim::vpcd {

bool ServeStubCard(FrameConnection& connection, std::string* error) {
    static const std::vector<std::uint8_t> kOk = {0x90, 0x00};
    std::vector<std::uint8_t> message;
    for (;;) {
        switch (connection.Receive(&message, Milliseconds{-1}, error)) {
            case ReceiveStatus::Frame:
                break;
            case ReceiveStatus::Closed:
                return true;
            case ReceiveStatus::TimedOut:
            case ReceiveStatus::Failed:
                return false;
        }
        if (message.empty()) continue;
        // Any frame of two or more bytes counts as an APDU, whatever it holds.
        const bool control = message.size() == 1;
        if (control && message[0] != static_cast<std::uint8_t>(Control::GetAtr)) continue;
        if (!connection.Send(control ? kStubAtr : kOk, error)) return false;
    }
}

}  // namespace oxl::sim::vpcd
