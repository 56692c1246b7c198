// Clients sending requests and waiting for card changes while the Plug and Play manager stops
// and starts the reader and cards come and go, from a seed. A deadlock hangs the test; a
// notification completed twice or anything left allocated at removal is a verifier fault.
#include <atomic>
#include <cstdlib>
#include <random>
#include <thread>

#include "card/card_types.h"
#include "reader_fixture.h"

namespace {

class TrackingStress : public ReaderTest {};

unsigned SeedFromEnvironment() {
    if (const char* text = std::getenv("OXL_STRESS_SEED")) return static_cast<unsigned>(std::atoi(text));
    return std::random_device{}();
}

TEST_F(TrackingStress, ClientsPnpAndCardsTogether) {
    const unsigned seed = SeedFromEnvironment();
    SCOPED_TRACE("OXL_STRESS_SEED=" + std::to_string(seed));
    size_t index = StartedReader();
    auto handle = Open(index);
    ASSERT_NE(handle, nullptr);
    std::atomic<bool> stop{false};
    std::atomic<int> served{0};
    std::atomic<int> waitsEnded{0};

    std::thread states([&] {
        while (!stop) {
            ULONG state;
            ULONG returned;
            NTSTATUS status = handle->DeviceControl(IOCTL_SMARTCARD_GET_STATE, nullptr, 0, &state,
                                                    4, &returned);
            EXPECT_EQ(status, STATUS_SUCCESS);
            served++;
        }
    });
    std::thread waiter([&] {
        std::mt19937 random(seed + 1);
        while (!stop) {
            ULONG code = random() % 2 ? IOCTL_SMARTCARD_IS_PRESENT : IOCTL_SMARTCARD_IS_ABSENT;
            auto request = handle->DeviceControlAsync(code, nullptr, 0, nullptr, 0);
            if (!request->Wait(static_cast<long>(random() % 50))) request->Cancel();
            ASSERT_TRUE(request->Wait(30000)) << "a card-change wait never ended";
            NTSTATUS status = request->Status();
            EXPECT_TRUE(status == STATUS_SUCCESS || status == STATUS_CANCELLED ||
                        status == STATUS_DEVICE_BUSY)
                << nt::hosted::StatusName(status);
            waitsEnded++;
        }
    });
    std::thread cards([&] {
        std::mt19937 random(seed + 2);
        while (!stop) {
            if (random() % 2) {
                Model(index).InsertCard(oxl::sim::MakeCard("t1"));
            } else {
                Model(index).RemoveCard();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(random() % 20));
        }
    });

    std::mt19937 random(seed);
    for (int cycle = 0; cycle < 20; ++cycle) {
        std::this_thread::sleep_for(std::chrono::milliseconds(random() % 30));
        if (nt::hosted::QueryStopDevice(Pdo(index)) != STATUS_SUCCESS) {
            // A request was in progress: the platform cancels the stop.
            ASSERT_EQ(nt::hosted::CancelStopDevice(Pdo(index)), STATUS_SUCCESS);
            continue;
        }
        if (random() % 3 == 0) {
            ASSERT_EQ(nt::hosted::CancelStopDevice(Pdo(index)), STATUS_SUCCESS);
            continue;
        }
        ASSERT_EQ(nt::hosted::StopDevice(Pdo(index)), STATUS_SUCCESS);
        std::this_thread::sleep_for(std::chrono::milliseconds(random() % 10));
        ASSERT_EQ(nt::hosted::StartDevice(Pdo(index)), STATUS_SUCCESS);
    }
    stop = true;
    cards.join();
    waiter.join();
    states.join();
    EXPECT_GT(served.load(), 0);
    EXPECT_GT(waitsEnded.load(), 0);
    handle->Close();
    // Removal with nothing left behind is checked by the verifier when the device goes.
    EXPECT_EQ(nt::hosted::RemoveDevice(Pdo(index)), STATUS_SUCCESS);
}

}  // namespace
