// rdprobe_rc RCFILE ICOFILE: writes the Windows module's resource script and its icon, which
// the script names by the icon file's own name (so both are kept in one folder).
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "tools/rdprobe_rc/resource_script.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: rdprobe_rc RCFILE ICOFILE\n");
        return 2;
    }
    std::ofstream script(argv[1], std::ios::binary);
    std::ofstream icon(argv[2], std::ios::binary);
    if (!script || !icon) {
        std::fprintf(stderr, "rdprobe_rc: cannot write %s or %s\n", argv[1], argv[2]);
        return 1;
    }
    rdprobe_rc::WriteResourceScript(script, std::filesystem::path(argv[2]).filename().string());
    rdprobe_rc::WriteIcon(icon);
    script.close();
    icon.close();
    if (!script || !icon) {
        std::fprintf(stderr, "rdprobe_rc: writing %s or %s failed\n", argv[1], argv[2]);
        return 1;
    }
    return 0;
}
