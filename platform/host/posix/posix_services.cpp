/*
 * Keeps the service model's records in the state folder's "services" file: the constructor parses
 * the file and restores its records, and Changed rewrites every record after each change. Names
 * are hex-encoded because each line is split on whitespace.
 */
#include "platform/host/posix/posix_services.h"

#include <sstream>
#include <utility>

#include "platform/host/posix/state_files.h"
#include "platform/host/registry/registry_text.h"

namespace platform::posix {
namespace {

// Any malformed line rejects the whole file, for example a fourth field, a marked value of 2 or an
// empty name.
bool ParseStates(const std::string& text, std::vector<services::ServiceRecord>& records) {
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.empty()) continue;
        std::istringstream fields(line);
        std::string name;
        unsigned state = 0;
        int marked = 0;
        std::string rest;
        // Reading into rest succeeds only when text follows the third field.
        if (!(fields >> name >> state >> marked) || (fields >> rest)) return false;
        if (state < rdprobe::host::kServiceStopped || state > rdprobe::host::kServiceRunning ||
            (marked != 0 && marked != 1)) {
            return false;
        }
        services::ServiceRecord record;
        const std::optional<std::string> decoded = registry::ParseHexBytes(name);
        if (!decoded || decoded->empty()) return false;
        record.name = *decoded;
        record.state = static_cast<rdprobe::host::ServiceState>(state);
        record.markedForDelete = marked == 1;
        records.push_back(std::move(record));
    }
    return true;
}

}  // namespace

PosixServices::PosixServices(rdprobe::host::Registry& registry, rdprobe::host::Clock& clock,
                             std::string stateDirectory)
    : ServiceControlModel(registry, clock), path_(std::move(stateDirectory) + "/services") {
    if (const std::optional<std::string> text = ReadWholeFile(path_)) {
        std::vector<services::ServiceRecord> records;
        loaded_ = ParseStates(*text, records);
        // Records reach the model only when every line parsed.
        if (loaded_) Restore(std::move(records));
    }
}

void PosixServices::Changed() {
    // After a rejected file nothing is written, so it is kept.
    if (!loaded_) return;
    std::string text;
    for (const services::ServiceRecord& record : Records()) {
        text += registry::HexBytes(record.name) + " " + std::to_string(record.state) + " " +
                (record.markedForDelete ? "1" : "0") + "\n";
    }
    // The result is ignored; the folder is made on the first store.
    ReplaceWholeFile(path_, text, true);
}

}  // namespace platform::posix
