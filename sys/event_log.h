// The driver's event-log codes; their texts are in the module's message table.
#pragma once

#include "nt/ntdef.h"

// The top hex digit C is error severity in the NTSTATUS layout.
inline constexpr NTSTATUS ORVIOXL3_INSUFFICIENT_RESOURCES = MakeStatus(0xC0040001);
inline constexpr NTSTATUS ORVIOXL3_NO_MEMORY = MakeStatus(0xC0040002);
inline constexpr NTSTATUS ORVIOXL3_CANT_CONNECT_TO_ASSIGNED_PORT = MakeStatus(0xC0040004);
inline constexpr NTSTATUS ORVIOXL3_CANT_CREATE_MORE_DEVICES = MakeStatus(0xC0040005);
// This one and the next start with 4, which is informational severity in the NTSTATUS layout. The
// other five use C, which is error severity.
inline constexpr NTSTATUS ORVIOXL3_INCOMPATIBLE_DEVICE = MakeStatus(0x40040006);
inline constexpr NTSTATUS ORVIOXL3_CANT_SHARE_IRQ = MakeStatus(0x40040007);
inline constexpr NTSTATUS ORVIOXL3_BUFFER_TOO_SMALL = MakeStatus(0xC0100003);
