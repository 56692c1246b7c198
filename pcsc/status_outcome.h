// The driver's status of a request, read as an Outcome (the table is in ifd_oxlet3.h). The
// reader's loss and the card's absence, which a status alone does not tell, are judged by the
// channel (reader_channel.h).
#pragma once

#include "nt/ntdef.h"
#include "pcsc/outcome.h"

Outcome OutcomeOfStatus(NTSTATUS status);
