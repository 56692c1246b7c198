// The handler loaded as pcscd loads it (dlopen of the built libifd-oxlet3.so, the entry points
// looked up by name), with helpers for what pcscd does through them. Each test closes the
// channels it opened; the fixture closes any left and checks that the kernel stopped with no
// verifier fault.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <vector>

extern "C" {
#include <PCSC/ifdhandler.h>
#include <PCSC/reader.h>
}

#include "kernel_probe.h"

using Bytes = std::vector<std::uint8_t>;

struct HandlerEntries {
    decltype(&IFDHCreateChannelByName) createByName = nullptr;
    decltype(&IFDHCreateChannel) create = nullptr;
    decltype(&IFDHCloseChannel) close = nullptr;
    decltype(&IFDHGetCapabilities) getCapabilities = nullptr;
    decltype(&IFDHSetCapabilities) setCapabilities = nullptr;
    decltype(&IFDHSetProtocolParameters) setProtocol = nullptr;
    decltype(&IFDHPowerICC) power = nullptr;
    decltype(&IFDHTransmitToICC) transmit = nullptr;
    decltype(&IFDHICCPresence) presence = nullptr;
    decltype(&IFDHControl) control = nullptr;
};

using WaitFunction = RESPONSECODE (*)(DWORD, int);
using StopFunction = RESPONSECODE (*)(DWORD);

class HandlerTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        module_ = dlopen(IFD_OXLET3_MODULE, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(module_, nullptr) << dlerror();
        Resolve(&ifd_.createByName, "IFDHCreateChannelByName");
        Resolve(&ifd_.create, "IFDHCreateChannel");
        Resolve(&ifd_.close, "IFDHCloseChannel");
        Resolve(&ifd_.getCapabilities, "IFDHGetCapabilities");
        Resolve(&ifd_.setCapabilities, "IFDHSetCapabilities");
        Resolve(&ifd_.setProtocol, "IFDHSetProtocolParameters");
        Resolve(&ifd_.power, "IFDHPowerICC");
        Resolve(&ifd_.transmit, "IFDHTransmitToICC");
        Resolve(&ifd_.presence, "IFDHICCPresence");
        Resolve(&ifd_.control, "IFDHControl");
    }

    void SetUp() override {
        char pattern[] = "/tmp/ifd-oxlet3-test.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }

    void TearDown() override {
        for (DWORD lun : open_) ifd_.close(lun);
        EXPECT_FALSE(HandlerKernelRunning()) << "the last close leaves the kernel running";
        EXPECT_EQ(HandlerKernelFaults(), 0);
        std::string command = "rm -rf " + dir_;
        EXPECT_EQ(std::system(command.c_str()), 0);
    }

    // Opens a channel as pcscd does for a reader.conf entry; the fixture closes it at the end.
    RESPONSECODE Open(DWORD lun, const std::string& deviceName) {
        std::string name = deviceName;
        RESPONSECODE rc = ifd_.createByName(lun, name.data());
        if (rc == IFD_SUCCESS) open_.insert(lun);
        return rc;
    }

    RESPONSECODE Close(DWORD lun) {
        open_.erase(lun);
        return ifd_.close(lun);
    }

    // A simulated reader with a card of `card` and a control FIFO in the test's folder.
    std::string SimWithControl(const std::string& card) {
        return "sim:" + card + ":control=" + ControlPath();
    }
    std::string ControlPath() const { return dir_ + "/control"; }

    // Writes a line of reader events to the control FIFO.
    void Play(const std::string& line) {
        std::ofstream fifo(ControlPath());
        fifo << line << "\n";
    }

    RESPONSECODE PowerUp(DWORD lun, Bytes* atr) {
        atr->assign(MAX_ATR_SIZE, 0);
        DWORD length = atr->size();
        RESPONSECODE rc = ifd_.power(lun, IFD_POWER_UP, atr->data(), &length);
        atr->resize(length);
        return rc;
    }

    // Sends an APDU with pcscd's protocol number (0: T=0, 1: T=1).
    RESPONSECODE Transmit(DWORD lun, DWORD protocol, const Bytes& command, Bytes* answer,
                          DWORD room = 258) {
        answer->assign(room, 0);
        DWORD length = room;
        SCARD_IO_HEADER send{protocol, 8};
        SCARD_IO_HEADER receive{};
        RESPONSECODE rc = ifd_.transmit(lun, send, const_cast<PUCHAR>(command.data()),
                                        command.size(), answer->data(), &length, &receive);
        answer->resize(length);
        return rc;
    }

    RESPONSECODE Capability(DWORD lun, DWORD tag, Bytes* value, DWORD room = 64) {
        value->assign(room, 0);
        DWORD length = room;
        RESPONSECODE rc = ifd_.getCapabilities(lun, tag, &length, value->data());
        value->resize(length);
        return rc;
    }

    template <typename Function>
    Function PollingFunction(DWORD lun, DWORD tag) {
        Function function = nullptr;
        DWORD length = sizeof function;
        EXPECT_EQ(ifd_.getCapabilities(lun, tag, &length, reinterpret_cast<PUCHAR>(&function)),
                  IFD_SUCCESS);
        EXPECT_EQ(length, sizeof function);
        return function;
    }

    static Bytes Hex(const std::string& text) {
        Bytes bytes;
        for (size_t i = 0; i + 1 < text.size(); i += 2) {
            bytes.push_back(static_cast<std::uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
        }
        return bytes;
    }

    static HandlerEntries ifd_;
    static void* module_;

  private:
    template <typename Function>
    static void Resolve(Function* into, const char* name) {
        *into = reinterpret_cast<Function>(dlsym(module_, name));
        ASSERT_NE(*into, nullptr) << name;
    }

    std::string dir_;
    std::set<DWORD> open_;
};

inline HandlerEntries HandlerTest::ifd_;
inline void* HandlerTest::module_ = nullptr;
