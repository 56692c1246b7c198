// Setting up and tearing down the library's state of a reader.
#include "smclib/smclib.h"
#include "tags.h"

NTSTATUS SmartcardInitialize(PSMARTCARD_EXTENSION ext) {
    auto* osData = static_cast<PSMARTCARD_OS_DATA>(
        ExAllocatePoolWithTag(NonPagedPool, sizeof(SMARTCARD_OS_DATA), kOsDataTag));
    if (osData == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
    RtlZeroMemory(osData, sizeof *osData);
    KeInitializeSpinLock(&osData->SpinLock);
    KeInitializeEvent(&osData->ReaderLock, SynchronizationEvent, TRUE);
    // The remove lock starts with one reference, and its Idle event starts unsignaled.
    osData->RemoveLock.IoCount = 1;
    KeInitializeEvent(&osData->RemoveLock.Idle, NotificationEvent, FALSE);
    // OsData is attached before the version check, so even a failed initialization leaves state
    // that SmartcardExit frees.
    ext->OsData = osData;

    if (ext->Version < SMCLIB_VERSION_REQUIRED) return STATUS_UNSUCCESSFUL;

    // A buffer size below MIN_BUFFER_SIZE is raised to it, so BufferSize matches the size actually
    // allocated for both the request and the reply buffer.
    for (SMARTCARD_REQUEST* buffer : {&ext->SmartcardRequest, &ext->SmartcardReply}) {
        if (buffer->BufferSize < MIN_BUFFER_SIZE) buffer->BufferSize = MIN_BUFFER_SIZE;
        buffer->Buffer = static_cast<PUCHAR>(
            ExAllocatePoolWithTag(NonPagedPool, buffer->BufferSize, kBufferTag));
        // A failed second allocation returns with the first buffer still allocated; SmartcardExit
        // releases whichever buffers are non-null.
        if (buffer->Buffer == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
        buffer->BufferLength = 0;
    }
    return STATUS_SUCCESS;
}

void SmartcardExit(PSMARTCARD_EXTENSION ext) {
    for (SMARTCARD_REQUEST* buffer : {&ext->SmartcardRequest, &ext->SmartcardReply}) {
        if (buffer->Buffer != nullptr) ExFreePoolWithTag(buffer->Buffer, kBufferTag);
        // Pointers are reset to null so that a second call frees nothing twice.
        buffer->Buffer = nullptr;
        buffer->BufferLength = 0;
    }
    if (ext->OsData != nullptr) ExFreePoolWithTag(ext->OsData, kOsDataTag);
    ext->OsData = nullptr;
}
