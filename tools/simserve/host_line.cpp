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
    switch (settings.c_cflag & CSIZE) {
        case CS5:
            line.dataBits = 5;
            break;
        case CS6:
            line.dataBits = 6;
            break;
        case CS7:
            line.dataBits = 7;
            break;
        default:
            line.dataBits = 8;
            break;
    }
    const bool odd = (settings.c_cflag & PARODD) != 0;
    if ((settings.c_cflag & PARENB) == 0) {
        line.parity = 'n';
    } else if ((settings.c_cflag & CMSPAR) != 0) {
        line.parity = odd ? 'm' : 's';
    } else {
        line.parity = odd ? 'o' : 'e';
    }
    line.stopBits =
        (settings.c_cflag & CSTOPB) != 0 ? sim::detect::StopBits::Two : sim::detect::StopBits::One;
    return true;
}

}  // namespace simserve
