/*
 * Allocates records and appends items to each record's singly linked list; CleanUp walks every
 * list before freeing the array, since items are reachable only through it.
 */
#include "cpl/detect/detection_result.h"

namespace rdprobe {

PortRecord* AllocateRecords(std::int32_t count) {
    if (count < 1) return nullptr;
    return new PortRecord[static_cast<std::size_t>(count)]();
}

LogicalItem* AppendItem(PortRecord& record) {
    // Following the link fields lets an empty and a non-empty list be appended alike.
    LogicalItem** tail = &record.items;
    while (*tail != nullptr) tail = &(*tail)->next;
    *tail = new LogicalItem();
    return *tail;
}

}  // namespace rdprobe

extern "C" void CleanUp(rdprobe::DetectionResult* result) {
    if (result == nullptr || result->records == nullptr) return;
    for (std::int32_t i = 0; i < result->count; ++i) {
        rdprobe::LogicalItem* item = result->records[i].items;
        while (item != nullptr) {
            rdprobe::LogicalItem* next = item->next;
            delete item;
            item = next;
        }
    }
    delete[] result->records;
    result->records = nullptr;
    result->count = 0;
}
