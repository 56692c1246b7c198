/*
 * Gives the handler tests the hosted kernel's running state and verifier fault count.
 */
#include "kernel_probe.h"

#include "nt/hosted/kernel.h"

bool HandlerKernelRunning() {
    return nt::hosted::KernelRunning();
}

int HandlerKernelFaults() {
    return nt::hosted::VerifierFaultCount();
}
