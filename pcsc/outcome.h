// What a reader channel's request came to, between the driver's status (status_outcome.h)
// and the IFD code pcscd gets (ifd_result.h). The two headers of the handler that meet here
// cannot meet in one file: pcsc-lite's types and macros clash with the hosted kernel's.
#pragma once

enum class Outcome {
    Ok,
    ReaderGone,         // the reader was unplugged or removed
    NoCard,             // no card in the reader (also: pulled during the request)
    Timeout,            // the card did not answer in time
    BufferTooSmall,     // the answer does not fit the caller's buffer
    NotSupported,       // the driver does not serve this request, attribute or code
    ProtocolRefused,    // the card does not offer the protocol asked for
    NegotiationFailed,  // the card refused the protocol and parameters negotiated
    Failed,             // any other failure of the reader or card
};

// A short name for logs ("NoCard").
const char* OutcomeName(Outcome outcome);
