// comtalk.exe: a small Win32 console program that talks to a COM port through the
// communications functions, as a Windows program does, for the Wine suite. Cross-built with
// mingw-w64; the frames are the probe link's own codec (cpl/detect/frame_codec).
//
//   comtalk identify COMn BAUD [NODE]   sets the line to BAUD,n,8,1, sends the resynchronisation
//                                       byte and the identify command for NODE (0 by default),
//                                       prints each raw answer and "device code: N"
//   comtalk open COMn                   opens the port and prints "opened" or why it cannot
//
// Every run ends with the line "comtalk: done" when the program got to its end (a process
// ended from outside leaves it out). Exit status: 0 when an answer decoded (identify) or the
// port opened (open), 1 when it did not, 2 for a port that cannot be opened, 3 for bad usage.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cpl/detect/frame_codec.h"

namespace {

constexpr DWORD kAnswerLimitMs = 1500;

int Done(int status) {
    std::printf("comtalk: done\n");
    return status;
}

HANDLE OpenPort(const char* name) {
    // "\\.\COMn" names ports above COM9 too.
    const std::string path = std::string("\\\\.\\") + name;
    return CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                       nullptr);
}

// Reads up to and including an ETX, or until nothing has come for 1.5 s.
std::string ReadAnswer(HANDLE port) {
    std::string answer;
    DWORD last = GetTickCount();
    while (GetTickCount() - last <= kAnswerLimitMs && answer.size() < rdprobe::kProbeBufferSize) {
        char byte = 0;
        DWORD got = 0;
        if (!ReadFile(port, &byte, 1, &got, nullptr) || got == 0) {
            Sleep(5);
            continue;
        }
        answer += byte;
        last = GetTickCount();
        if (byte == static_cast<char>(rdprobe::kEtx)) break;
    }
    return answer;
}

void PrintRaw(const char* what, const std::string& bytes) {
    std::printf("%s:", what);
    for (unsigned char c : bytes) std::printf(c >= 0x20 && c < 0x7F ? " %c" : " <%02X>", c);
    std::printf(" (%u bytes)\n", static_cast<unsigned>(bytes.size()));
}

bool Send(HANDLE port, const void* bytes, DWORD count) {
    DWORD written = 0;
    return WriteFile(port, bytes, count, &written, nullptr) && written == count;
}

int Identify(const char* name, const char* baud, int node) {
    HANDLE port = OpenPort(name);
    if (port == INVALID_HANDLE_VALUE) {
        std::printf("cannot open %s: error %lu\n", name, GetLastError());
        return Done(2);
    }
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    const std::string definition = std::string(name) + ":" + baud + ",n,8,1";
    const BOOL built = GetCommState(port, &dcb) && BuildCommDCBA(definition.c_str(), &dcb);
    const BOOL set = built && SetCommState(port, &dcb);
    COMMTIMEOUTS timeouts{MAXDWORD, 0, 0, 0, 1000};
    const BOOL timed = SetCommTimeouts(port, &timeouts);
    std::printf("line %s: built %d, set %d (error %lu), timeouts %d\n", definition.c_str(), built,
                set, set ? 0ul : GetLastError(), timed);
    DCB back{};
    back.DCBlength = sizeof back;
    if (GetCommState(port, &back)) {
        std::printf("line read back: %lu baud, %u data bits, parity %u, stop bits %u\n",
                    back.BaudRate, back.ByteSize, back.Parity, back.StopBits);
    }
    PurgeComm(port, PURGE_TXCLEAR | PURGE_RXCLEAR);

    const unsigned char etx = rdprobe::kEtx;
    Send(port, &etx, 1);
    PrintRaw("resynchronisation answer", ReadAnswer(port));

    rdprobe::ProbeLink link;
    link.node = node;
    std::memcpy(link.buffer.data(), rdprobe::kIdentifyPayload.data(),
                rdprobe::kIdentifyPayload.size());
    link.length = static_cast<std::int32_t>(rdprobe::kIdentifyPayload.size());
    rdprobe::EncodeFrame(link);
    PrintRaw("identify command",
             std::string(link.buffer.begin(), link.buffer.begin() + link.length));
    const BOOL sent = Send(port, link.buffer.data(), static_cast<DWORD>(link.length));
    const std::string answer = ReadAnswer(port);
    PrintRaw("identify answer", answer);
    CloseHandle(port);
    if (!sent) std::printf("the identify command was not written: error %lu\n", GetLastError());

    std::memcpy(link.buffer.data(), answer.data(), answer.size());
    link.length = static_cast<std::int32_t>(answer.size());
    if (link.length > 0) rdprobe::DecodeFrame(link);
    const bool decoded = link.length >= 2;
    const int code = decoded ? static_cast<signed char>(link.buffer[1]) : 0;
    if (decoded) std::printf("status: %02X\n", link.buffer[0]);
    std::printf("device code: %d\n", code);
    return Done(decoded ? 0 : 1);
}

int Open(const char* name) {
    HANDLE port = OpenPort(name);
    if (port == INVALID_HANDLE_VALUE) {
        std::printf("cannot open %s: error %lu\n", name, GetLastError());
        return Done(1);
    }
    std::printf("opened %s\n", name);
    CloseHandle(port);
    return Done(0);
}

}  // namespace

int main(int argc, char** argv) {
    setvbuf(stdout, nullptr, _IONBF, 0);
    if (argc >= 4 && argc <= 5 && std::strcmp(argv[1], "identify") == 0) {
        return Identify(argv[2], argv[3], argc == 5 ? std::atoi(argv[4]) : 0);
    }
    if (argc == 3 && std::strcmp(argv[1], "open") == 0) return Open(argv[2]);
    std::printf("usage: comtalk identify COMn BAUD [NODE] | comtalk open COMn\n");
    return Done(3);
}
