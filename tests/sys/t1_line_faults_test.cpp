// Thousands of T=1 exchanges through the whole stack on a line that loses and corrupts
// characters from a seed: every exchange returns the right answer or ends with a clean error,
// and the session goes on after an error. A failing seed is printed; OXL_FAULT_SEED replays it.
#include <cstdlib>
#include <random>

#include "card/card_types.h"
#include "line/line.h"
#include "reader_fixture.h"

namespace {

class T1LineFaults : public ReaderTest {
protected:
    // A T=1 card with short waiting times, so a lost block costs little time, and CRC: an LRC
    // cannot see two flips of the same bit in one block, which corruption this frequent
    // produces now and then, and the driver does not read the port's parity errors.
    std::unique_ptr<oxl::sim::Card> QuickCard() {
        oxl::sim::CardConfig config = *oxl::sim::CardConfigFor("t1");
        config.cwi = 4;
        config.bwi = 0;
        config.crc = true;
        return std::make_unique<oxl::sim::Card>(config);
    }

    NTSTATUS Transmit(nt::hosted::ClientHandle& handle, const std::vector<UCHAR>& apdu,
                      std::vector<UCHAR>* answer) {
        std::vector<UCHAR> request(sizeof(SCARD_IO_REQUEST) + apdu.size());
        SCARD_IO_REQUEST header{SCARD_PROTOCOL_T1, sizeof(SCARD_IO_REQUEST)};
        std::memcpy(request.data(), &header, sizeof header);
        std::memcpy(request.data() + sizeof header, apdu.data(), apdu.size());
        std::vector<UCHAR> reply(sizeof(SCARD_IO_REQUEST) + 300);
        ULONG returned = 0;
        NTSTATUS status = handle.DeviceControl(IOCTL_SMARTCARD_TRANSMIT, request.data(),
                                               static_cast<ULONG>(request.size()), reply.data(),
                                               static_cast<ULONG>(reply.size()), &returned);
        answer->assign(reply.begin() + (returned >= 8 ? 8 : 0), reply.begin() + returned);
        return status;
    }
};

unsigned Seed() {
    if (const char* text = std::getenv("OXL_FAULT_SEED")) return static_cast<unsigned>(std::atoi(text));
    return std::random_device{}();
}

TEST_F(T1LineFaults, EveryExchangeIsRightOrACleanError) {
    const unsigned seed = Seed();
    SCOPED_TRACE("OXL_FAULT_SEED=" + std::to_string(seed));
    size_t index = StartedReader();
    Model(index).InsertCard(QuickCard());
    auto handle = Open(index);
    ASSERT_NE(handle, nullptr);
    for (int i = 0; i < 200; ++i) {
        ULONG state = 0;
        ULONG returned;
        handle->DeviceControl(IOCTL_SMARTCARD_GET_STATE, nullptr, 0, &state, 4, &returned);
        if (state == SCARD_SWALLOWED) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ULONG operation = SCARD_COLD_RESET;
    UCHAR atr[64];
    ULONG returned;
    ASSERT_EQ(handle->DeviceControl(IOCTL_SMARTCARD_POWER, &operation, 4, atr, sizeof atr, &returned),
              STATUS_SUCCESS);
    ULONG protocol = SCARD_PROTOCOL_T1;
    ULONG selected;
    ASSERT_EQ(handle->DeviceControl(IOCTL_SMARTCARD_SET_PROTOCOL, &protocol, 4, &selected, 4,
                                    &returned),
              STATUS_SUCCESS);

    oxl::sim::FaultPlan plan;
    plan.seed = seed;
    plan.lost_per_mille = 2;
    plan.corrupted_per_mille = 2;
    Port(index).Line().InjectFaults(oxl::sim::Side::Device, plan);
    plan.seed = seed + 1;
    Port(index).Line().InjectFaults(oxl::sim::Side::Port, plan);

    std::mt19937 random(seed);
    int right = 0;
    int failed = 0;
    for (int exchange = 0; exchange < 1000; ++exchange) {
        std::vector<UCHAR> apdu;
        std::vector<UCHAR> expected;
        if (random() % 2) {
            apdu = {0x00, 0xA4, 0x00, 0x00, 0x02, 0x3F, 0x00};
        } else {
            UCHAR length = static_cast<UCHAR>(1 + random() % 64);
            apdu = {0x80, 0xCE, 0x00, length, length};
            for (UCHAR b = 0; b < length; ++b) expected.push_back(b);
        }
        expected.push_back(0x90);
        expected.push_back(0x00);
        std::vector<UCHAR> answer;
        NTSTATUS status = Transmit(*handle, apdu, &answer);
        if (NT_SUCCESS(status)) {
            ASSERT_EQ(answer, expected) << "exchange " << exchange;
            ++right;
        } else {
            ASSERT_TRUE(status == STATUS_IO_TIMEOUT || status == STATUS_DEVICE_PROTOCOL_ERROR)
                << "exchange " << exchange << ": " << nt::hosted::StatusName(status);
            ++failed;
        }
    }
    // Faults were few: most exchanges must have come through.
    EXPECT_GT(right, 900) << failed << " failed";
    EXPECT_FALSE(Port(index).Line().Faults().empty());
}

}  // namespace
