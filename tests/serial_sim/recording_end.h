// A line end for tests that records what reaches it.
#pragma once

#include <mutex>
#include <vector>

#include "line/line.h"

// Attaches itself to the given side of the line when constructed and detaches when destroyed, so
// it must not outlive that line. Every callback and accessor takes the mutex, so the accessors
// return copies while the line keeps delivering.
class RecordingEnd final : public oxl::sim::LineEnd {
public:
    RecordingEnd(oxl::sim::Line& line, oxl::sim::Side side) : line_(line), side_(side) {
        line_.Attach(side_, this);
    }
    ~RecordingEnd() { line_.Detach(side_); }

    void OnCharacter(const oxl::sim::Received& character) override {
        std::lock_guard lock(mutex_);
        received_.push_back(character);
    }
    void OnModemLines(const oxl::sim::ModemLines& lines) override {
        std::lock_guard lock(mutex_);
        lines_.push_back(lines);
    }

    std::vector<oxl::sim::Received> Received() {
        std::lock_guard lock(mutex_);
        return received_;
    }
    // Keeps only the data byte of each received character, in arrival order.
    std::vector<std::uint8_t> Bytes() {
        std::lock_guard lock(mutex_);
        std::vector<std::uint8_t> bytes;
        for (const auto& character : received_) bytes.push_back(character.data);
        return bytes;
    }
    std::vector<oxl::sim::ModemLines> Lines() {
        std::lock_guard lock(mutex_);
        return lines_;
    }

private:
    oxl::sim::Line& line_;
    oxl::sim::Side side_;
    std::mutex mutex_;
    std::vector<oxl::sim::Received> received_;
    std::vector<oxl::sim::ModemLines> lines_;
};
