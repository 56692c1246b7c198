// Creation and removal of reader devices: the slot table, every failure path and the defaults
// a client can read back.
#include "reader_fixture.h"
#include "sys/event_log.h"

namespace {

using nt::hosted::ClientHandle;

class DeviceObjects : public ReaderTest {};

TEST_F(DeviceObjects, FifthReaderIsRefusedAndTheFourOthersStayUsable) {
    // Four readers fill every slot the driver has.
    for (int i = 0; i < 4; ++i) StartedReader();
    size_t fifth;
    EXPECT_EQ(AddReader(&fifth), STATUS_INSUFFICIENT_RESOURCES);
    // The refused reader is never attached to its port device.
    EXPECT_EQ(Pdo(fifth)->AttachedDevice, nullptr);

    auto events = Events(ORVIOXL3_CANT_CREATE_MORE_DEVICES);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].object, driver_);
    EXPECT_EQ(events[0].text,
              "The maximum number of devices has already been created. \r\nA new device cannot "
              "be created.\r\n");
    // The event carries a single dump value of 0.
    EXPECT_EQ(events[0].dumpData, std::vector<ULONG>{0});

    for (size_t i = 0; i < 4; ++i) {
        auto handle = Open(i);
        ASSERT_NE(handle, nullptr);
        std::vector<UCHAR> unit;
        EXPECT_EQ(GetAttribute(*handle, SCARD_ATTR_DEVICE_UNIT, &unit), STATUS_SUCCESS);
        EXPECT_EQ(AsUlong(unit), i);
    }
}

TEST_F(DeviceObjects, SlotOfARemovedReaderGoesToTheNextOne) {
    for (int i = 0; i < 4; ++i) StartedReader();
    // Removing the reader in slot 1 frees only that slot; slots 0, 2 and 3 stay in use.
    ASSERT_EQ(nt::hosted::RemoveDevice(Pdo(1)), STATUS_SUCCESS);
    EXPECT_EQ(Pdo(1)->AttachedDevice, nullptr);

    size_t replacement = StartedReader();
    // The next reader takes the freed slot 1 rather than a new number.
    EXPECT_EQ(Extension(replacement)->DeviceSlot, 1u);
    auto handle = Open(replacement);
    ASSERT_NE(handle, nullptr);
    std::vector<UCHAR> unit;
    ASSERT_EQ(GetAttribute(*handle, SCARD_ATTR_DEVICE_UNIT, &unit), STATUS_SUCCESS);
    EXPECT_EQ(AsUlong(unit), 1u);
}

// Each way creation or addition can fail: the status, the event, and that everything built
// before the failure is released (the verifier reports leftover pool when the driver's last
// device goes) and the slot is free again for the next reader.
struct AddFailure {
    const char* name;
    void (*inject)();
    NTSTATUS status;
    NTSTATUS event;
};

const AddFailure kAddFailures[] = {
    {"device object", [] { nt::hosted::FailDeviceCreation(STATUS_INSUFFICIENT_RESOURCES); },
     STATUS_INSUFFICIENT_RESOURCES, ORVIOXL3_INSUFFICIENT_RESOURCES},
    {"reader extension", [] { nt::hosted::FailPoolAllocations(READER_POOL_TAG); },
     STATUS_INSUFFICIENT_RESOURCES, ORVIOXL3_NO_MEMORY},
    {"library context", [] { nt::hosted::FailPoolAllocations(MakePoolTag("SmOS")); },
     STATUS_INSUFFICIENT_RESOURCES, ORVIOXL3_NO_MEMORY},
    {"library buffers", [] { nt::hosted::FailPoolAllocations(MakePoolTag("SmBf")); },
     STATUS_INSUFFICIENT_RESOURCES, ORVIOXL3_INCOMPATIBLE_DEVICE},
    {"attachment", [] { nt::hosted::FailAttach(); }, STATUS_UNSUCCESSFUL,
     ORVIOXL3_CANT_CONNECT_TO_ASSIGNED_PORT},
};

class AddFailures : public ReaderTest, public ::testing::WithParamInterface<AddFailure> {};

TEST_P(AddFailures, ReleaseEverythingAndFreeTheSlot) {
    const AddFailure& failure = GetParam();
    size_t failed;
    EXPECT_EQ(AddReader(&failed, failure.inject), failure.status);
    EXPECT_EQ(Pdo(failed)->AttachedDevice, nullptr);
    // No device object is left in the driver's list, so the failed addition released its device
    // too.
    EXPECT_EQ(driver_->DeviceObject, nullptr);
    auto events = Events(failure.event);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].object, driver_);
    EXPECT_FALSE(events[0].text.empty());
    // No pool with the reader tag is still allocated after the failure.
    EXPECT_EQ(nt::hosted::PoolBlocksWithTag(READER_POOL_TAG), 0);

    size_t next = StartedReader();
    // Slot 0 is free again, so the failed reader has given its slot back.
    EXPECT_EQ(Extension(next)->DeviceSlot, 0u);
}

INSTANTIATE_TEST_SUITE_P(EveryStep, AddFailures, ::testing::ValuesIn(kAddFailures),
                         [](const auto& testInfo) {
                             // Parameter names in googletest may hold only letters, digits and
                             // underscores, so the spaces are replaced.
                             std::string name = testInfo.param.name;
                             for (char& c : name) {
                                 if (c == ' ') c = '_';
                             }
                             return name;
                         });

TEST_F(DeviceObjects, DefaultsOfBothContexts) {
    size_t index;
    ASSERT_EQ(AddReader(&index), STATUS_SUCCESS);
    PDEVICE_EXTENSION ext = Extension(index);
    const SMARTCARD_EXTENSION& sc = ext->SmartcardExtension;
    EXPECT_EQ(sc.Version, 0x150u);
    // Both library buffers, request and reply, have the same 288-byte size.
    EXPECT_EQ(sc.SmartcardReply.BufferSize, 288u);
    EXPECT_EQ(sc.SmartcardRequest.BufferSize, 288u);
    EXPECT_EQ(sc.OsData->DeviceObject, Reader(index));
    EXPECT_EQ(sc.ReaderCapabilities.ReaderType, 0u);
    EXPECT_EQ(sc.ReaderCapabilities.Channel, 0u);
    EXPECT_EQ(sc.ReaderCapabilities.MechProperties, 0u);

    const READER_EXTENSION& reader = *sc.ReaderExtension;
    EXPECT_EQ(reader.PortDevice, Pdo(index));
    EXPECT_EQ(reader.BaudRate.BaudRate, 9600u);
    EXPECT_EQ(reader.LineControl.StopBits, STOP_BITS_2);
    EXPECT_EQ(reader.LineControl.Parity, EVEN_PARITY);
    EXPECT_EQ(reader.LineControl.WordLength, 8);
    EXPECT_EQ(reader.SerialChars.BreakChar, 0xFF);
    // OR-ing the characters checks in one step that every special character except Break is 0.
    EXPECT_EQ(reader.SerialChars.EofChar | reader.SerialChars.ErrorChar |
                  reader.SerialChars.EventChar | reader.SerialChars.XonChar |
                  reader.SerialChars.XoffChar,
              0);
    // Reads wait up to 1000 ms between characters and 3000 ms in total, and writes have no
    // timeout.
    EXPECT_EQ(reader.Timeouts.ReadIntervalTimeout, 1000u);
    EXPECT_EQ(reader.Timeouts.ReadTotalTimeoutMultiplier, 0u);
    EXPECT_EQ(reader.Timeouts.ReadTotalTimeoutConstant, 3000u);
    EXPECT_EQ(reader.Timeouts.WriteTotalTimeoutMultiplier, 0u);
    EXPECT_EQ(reader.Timeouts.WriteTotalTimeoutConstant, 0u);
    EXPECT_EQ(reader.HandFlow.ControlHandShake, 0u);
    EXPECT_EQ(reader.HandFlow.FlowReplace, SERIAL_XOFF_CONTINUE);
    EXPECT_EQ(reader.ReaderPowerState, READER_POWER_WORKING);
    EXPECT_EQ(reader.WaitMask, 0u);
    EXPECT_EQ(sc.ReaderCapabilities.CurrentState, SCARD_UNKNOWN);
    EXPECT_FALSE(reader.PowerOperationActive);

    PDEVICE_OBJECT device = Reader(index);
    EXPECT_EQ(device->DeviceType, FILE_DEVICE_SMARTCARD);
    EXPECT_NE(device->Flags & DO_BUFFERED_IO, 0u);
    EXPECT_NE(device->Flags & DO_POWER_PAGABLE, 0u);
    EXPECT_NE(device->Flags & DO_EXCLUSIVE, 0u);
    // The initialising flag must be cleared once the add is done, or the device could not be
    // opened.
    EXPECT_EQ(device->Flags & DO_DEVICE_INITIALIZING, 0u);
}

// What a resource manager reads of the reader.
struct AttributeCase {
    ULONG tag;
    std::vector<UCHAR> value;
};

std::vector<UCHAR> Ulong(ULONG v) {
    // The value is written little-endian, low byte first, as attribute values come back from the
    // driver.
    return {static_cast<UCHAR>(v), static_cast<UCHAR>(v >> 8), static_cast<UCHAR>(v >> 16),
            static_cast<UCHAR>(v >> 24)};
}

TEST_F(DeviceObjects, AttributesReportVendorAndCapabilities) {
    size_t index = StartedReader();
    auto handle = Open(index);
    ASSERT_NE(handle, nullptr);
    std::vector<UCHAR> rates;
    // The supported rates are five ULONGs concatenated in this order.
    for (ULONG rate : {9600u, 19200u, 38400u, 57600u, 115200u}) {
        auto bytes = Ulong(rate);
        rates.insert(rates.end(), bytes.begin(), bytes.end());
    }
    const AttributeCase cases[] = {
        {SCARD_ATTR_VENDOR_NAME, {'O', 'r', 'v', 'i'}},
        {SCARD_ATTR_VENDOR_IFD_TYPE, {'O', 'x', 'l', 'e', 't', '3'}},
        {SCARD_ATTR_PROTOCOL_TYPES, Ulong(SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1)},
        {SCARD_ATTR_DEFAULT_CLK, Ulong(3571)},
        {SCARD_ATTR_MAX_CLK, Ulong(3571)},
        {SCARD_ATTR_DEFAULT_DATA_RATE, Ulong(9600)},
        {SCARD_ATTR_MAX_DATA_RATE, Ulong(9600)},
        {SCARD_ATTR_MAX_IFSD, Ulong(254)},
        {SCARD_ATTR_DEVICE_UNIT, Ulong(0)},
        {SCARD_ATTR_SUPPORTED_DATA_RATES, rates},
    };
    for (const AttributeCase& c : cases) {
        std::vector<UCHAR> value;
        EXPECT_EQ(GetAttribute(*handle, c.tag, &value), STATUS_SUCCESS) << std::hex << c.tag;
        EXPECT_EQ(value, c.value) << std::hex << c.tag;
    }
    std::vector<UCHAR> value;
    // The IFD type is six bytes long, so a buffer of 5 is too small.
    EXPECT_EQ(GetAttribute(*handle, SCARD_ATTR_VENDOR_IFD_TYPE, &value, 5), STATUS_BUFFER_TOO_SMALL);
    // With no card reset there is no ATR to return yet.
    EXPECT_EQ(GetAttribute(*handle, SCARD_ATTR_ATR_STRING, &value), STATUS_INVALID_DEVICE_STATE);
    // An unknown tag is reported as not supported rather than as invalid.
    EXPECT_EQ(GetAttribute(*handle, 0x7FFF7FFF, &value), STATUS_NOT_SUPPORTED);
}

}  // namespace
