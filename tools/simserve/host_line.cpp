// Only the kernel's own terminal definitions here: they carry the numeric speeds (termios2)
// and cannot be mixed with the C library's <termios.h>.
#include "tools/simserve/host_line.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace simserve {

bool ReadHostLine(int master, sim::detect::LineParams& line) {
    termios2 settings{};
    if (ioctl(master, TCGETS2, &settings) != 0) return false;
    line.baudRate = settings.c_ospeed;
    line.dataBits = 8;
    line.parity = 'n';
    line.stopBits =
        (settings.c_cflag & CSTOPB) != 0 ? sim::detect::StopBits::Two : sim::detect::StopBits::One;
    return true;
}

}  // namespace simserve
