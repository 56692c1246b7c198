/*
 * Implements the watch command. Once the session is open, it alternates between a blocking wait
 * for the opposite card state and a fresh state read, printing inserted or removed with the time
 * since start. Each wait polls every 50 ms for a signal or for the reader interface to vanish, and
 * either one ends the run. An optional script of simulated reader events is checked before the
 * session opens and started once the printer is ready.
 */
#include "watch_command.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>

#include "tools/common/json_writer.h"
#include "nt/hosted/kernel.h"
#include "oxlet3/script.h"
#include "client/reader_session.h"
#include "smclib/smclib.h"

namespace {

std::atomic<bool> gInterrupted{false};

// Only sets the atomic flag; the wait loop notices it within one poll.
void OnSignal(int) { gInterrupted = true; }

class EventPrinter {
public:
    explicit EventPrinter(bool json) : json_(json), start_(std::chrono::steady_clock::now()) {}

    void Print(const char* event) const {
        // Counts seconds since the printer was made, just before the script starts, so event times
        // line up with script times.
        double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
        if (json_) {
            std::printf("{\"event\": %s, \"t\": %.3f}\n", JsonObject::Quote(event).c_str(), t);
        } else {
            std::printf("%8.3f  %s\n", t, event);
        }
        // Flushed after each event so that a program reading from a pipe sees each line as it
        // happens.
        std::fflush(stdout);
    }

private:
    bool json_;
    std::chrono::steady_clock::time_point start_;
};

ULONG CardState(ReaderSession& session, NTSTATUS* status) {
    std::vector<unsigned char> state;
    *status = session.Control(IOCTL_SMARTCARD_GET_STATE, {}, 4, &state);
    ULONG value = 0;
    // Assembles the state word from up to four little-endian bytes.
    for (size_t i = 0; i < state.size() && i < 4; ++i) value |= ULONG{state[i]} << (8 * i);
    return value;
}

enum class Wake { Changed, ReaderLost, Interrupted, Failed };

// Waits for the card change the state calls for; the reader's loss shows as its interface
// being withdrawn, which is looked at while waiting.
Wake WaitForChange(ReaderSession& session, bool cardIn, NTSTATUS* status) {
    auto request = session.ControlAsync(cardIn ? IOCTL_SMARTCARD_IS_ABSENT : IOCTL_SMARTCARD_IS_PRESENT);
    for (;;) {
        if (request->Wait(50)) break;
        if (gInterrupted || !session.ReaderOffered()) {
            // Cancels the request, then waits for it to complete before returning.
            request->Cancel();
            request->Wait();
            return gInterrupted ? Wake::Interrupted : Wake::ReaderLost;
        }
    }
    *status = request->Status();
    // A failed request while the interface is gone means the reader was lost, not that the wait
    // went wrong.
    if (!NT_SUCCESS(*status)) return session.ReaderOffered() ? Wake::Failed : Wake::ReaderLost;
    return Wake::Changed;
}

}  // namespace

int RunWatch(const std::string& driverPath, const PortChoice& port, const std::string& script,
             bool json) {
    oxl::sim::ReaderScript events;
    if (!script.empty()) {
        if (!port.simulated) {
            std::fprintf(stderr, "oxlet3: --script needs a simulated port\n");
            return 2;
        }
        std::string error;
        auto parsed = oxl::sim::ParseScript(script, &error);
        if (!parsed) {
            std::fprintf(stderr, "oxlet3: bad --script: %s\n", error.c_str());
            return 2;
        }
        events = *parsed;
    }
    std::string error;
    auto session = ReaderSession::Open(driverPath, port, &error);
    if (session == nullptr) {
        std::fprintf(stderr, "oxlet3: %s\n", error.c_str());
        return 1;
    }
    // The handlers are installed only after the session is open, so a signal during startup still
    // ends the process in the default way.
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    EventPrinter printer(json);
    if (!events.empty()) session->Model()->RunScript(events);

    NTSTATUS status;
    // Any state above SCARD_ABSENT counts as a card in the reader.
    bool cardIn = CardState(*session, &status) > SCARD_ABSENT;
    for (;;) {
        switch (WaitForChange(*session, cardIn, &status)) {
            // An interruption ends quietly with exit 0; losing the reader is printed as an event
            // and also gives exit 0.
            case Wake::Interrupted: return 0;
            case Wake::ReaderLost: printer.Print("reader-lost"); return 0;
            case Wake::Failed:
                std::fprintf(stderr, "oxlet3: waiting for a card change failed: %s\n",
                             nt::hosted::StatusName(status).c_str());
                return 1;
            case Wake::Changed: break;
        }
        bool nowIn = CardState(*session, &status) > SCARD_ABSENT;
        // A wake without a net change of state prints nothing.
        if (nowIn != cardIn) printer.Print(nowIn ? "inserted" : "removed");
        cardIn = nowIn;
    }
}
