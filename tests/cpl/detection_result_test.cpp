/*
 * Tests the memory rules of a detection result: AllocateRecords gives item-less records, or null
 * for counts below one; AppendItem links new items at the tail of a record's list; CleanUp frees
 * records and every item list, resets the result and may be repeated or given null; CopyText
 * truncates to keep room for a terminator.
 */
#include "cpl/detect/detection_result.h"

#include <gtest/gtest.h>

#include <cstring>

namespace rdprobe {
namespace {

TEST(CleanUpTest, ReleasesRecordsWithoutItems) {
    DetectionResult result{AllocateRecords(3), 3};
    for (int i = 0; i < 3; ++i) EXPECT_EQ(result.records[i].items, nullptr);
    CleanUp(&result);  // ASan reports anything left or freed twice
    EXPECT_EQ(result.records, nullptr);
    EXPECT_EQ(result.count, 0);
}

TEST(CleanUpTest, ReleasesEveryItemListAndToleratesRepeatsAndNull) {
    DetectionResult result{AllocateRecords(2), 2};
    for (int i = 0; i < 3; ++i) AppendItem(result.records[1]);
    AppendItem(result.records[0]);
    CleanUp(&result);
    CleanUp(&result);
    CleanUp(nullptr);
    // Null records with a non-zero count must still be accepted.
    DetectionResult empty{nullptr, 5};
    CleanUp(&empty);
    EXPECT_EQ(result.records, nullptr);
}

TEST(DetectionResultTest, AppendsAtTheTail) {
    DetectionResult result{AllocateRecords(1), 1};
    LogicalItem* first = AppendItem(result.records[0]);
    CopyText(first->name, "PPL1");
    LogicalItem* second = AppendItem(result.records[0]);
    CopyText(second->name, "Orvi Oxlet 0");
    ASSERT_EQ(result.records[0].items, first);
    EXPECT_EQ(first->next, second);
    EXPECT_EQ(second->next, nullptr);
    CleanUp(&result);
}

TEST(DetectionResultTest, RefusesCountsBelowOne) {
    EXPECT_EQ(AllocateRecords(0), nullptr);
    EXPECT_EQ(AllocateRecords(-1), nullptr);
}

TEST(DetectionResultTest, CopyTextKeepsRoomForTheTerminator) {
    char address[4];
    // A 4-byte array holds "123" plus its terminator; null copies as an empty text.
    CopyText(address, "12345");
    EXPECT_STREQ(address, "123");
    CopyText(address, nullptr);
    EXPECT_STREQ(address, "");
}

}  // namespace
}  // namespace rdprobe
