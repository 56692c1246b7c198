/*
 * Gives each Outcome a fixed name for log messages, spelled as its enumerator.
 */
#include "pcsc/outcome.h"

const char* OutcomeName(Outcome outcome) {
    switch (outcome) {
        case Outcome::Ok:
            return "Ok";
        case Outcome::ReaderGone:
            return "ReaderGone";
        case Outcome::NoCard:
            return "NoCard";
        case Outcome::Timeout:
            return "Timeout";
        case Outcome::BufferTooSmall:
            return "BufferTooSmall";
        case Outcome::NotSupported:
            return "NotSupported";
        case Outcome::ProtocolRefused:
            return "ProtocolRefused";
        case Outcome::NegotiationFailed:
            return "NegotiationFailed";
        case Outcome::Failed:
            return "Failed";
    }
    // A value that is none of the enumerators, such as one made by a cast, yields "?" rather than
    // a null pointer.
    return "?";
}
