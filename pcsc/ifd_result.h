// The IFD code pcscd gets for an Outcome (the table is in ifd_oxlet3.h). Some entry points
// answer a few outcomes with codes of their own, as pcscd reads them.
#pragma once

#include "pcsc/ifd_oxlet3.h"
#include "pcsc/outcome.h"

enum class EntryKind {
    General,       // transmit, presence, protocol selection
    Power,         // a failed reset is IFD_ERROR_POWER_ACTION
    Capabilities,  // an attribute the driver does not know is IFD_ERROR_TAG
    Control,       // a code the driver does not serve is IFD_ERROR_NOT_SUPPORTED
};

RESPONSECODE IfdResult(Outcome outcome, EntryKind kind = EntryKind::General);
