// The card-terminal library "ctscrw95" as a shared library: the CT-API functions over one
// TerminalModel, and a setter for tests.
//
// Configuration (format in ct_terminal_model.h), in this order of precedence:
// 1. text given to CtSimConfigure;
// 2. the file named by the environment variable CTSCRW95_SIM_CONFIG, read when the library is
//    first used;
// 3. the default terminal.
// Callers are expected on one thread at a time, as with a real terminal library.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "sim/ctapi/ct_terminal_model.h"

namespace {

sim::ctapi::TerminalModel& Model() {
    static sim::ctapi::TerminalModel model = [] {
        sim::ctapi::TerminalModel m;
        sim::ctapi::TerminalConfig config = sim::ctapi::DefaultTerminalConfig();
        if (const char* path = std::getenv("CTSCRW95_SIM_CONFIG")) {
            std::ifstream file(path);
            std::stringstream text;
            text << file.rdbuf();
            if (!file || !sim::ctapi::ParseTerminalConfig(text.str(), config)) {
                // A broken configuration must not pass for a working terminal.
                config.initResult = sim::ctapi::kErrInvalid;
            }
        }
        m.Configure(std::move(config));
        return m;
    }();
    return model;
}

}  // namespace

extern "C" {

std::int8_t CT_init(std::uint16_t ctn, std::uint16_t pn) {
    return Model().Init(ctn, pn);
}

std::int8_t CT_data(std::uint16_t ctn, std::uint8_t* dad, std::uint8_t* sad, std::uint16_t lenc,
                    std::uint8_t* command, std::uint16_t* lenr, std::uint8_t* response) {
    return Model().Data(ctn, dad, sad, lenc, command, lenr, response);
}

std::int8_t CT_close(std::uint16_t ctn) {
    return Model().Close(ctn);
}

// Replaces the configuration with `text` (null: the default terminal). Returns 1 when the text
// was accepted, 0 otherwise (the configuration then stays as it was).
int CtSimConfigure(const char* text) {
    sim::ctapi::TerminalConfig config = sim::ctapi::DefaultTerminalConfig();
    if (text != nullptr && !sim::ctapi::ParseTerminalConfig(text, config)) return 0;
    Model().Configure(std::move(config));
    return 1;
}

}  // extern "C"
