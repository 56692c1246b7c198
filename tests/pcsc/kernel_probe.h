// What a test of the handler asks of the hosted kernel the handler runs: whether it runs and
// what its verifier found. In a file of its own, as pcsc-lite's types clash with the kernel's.
#pragma once

bool HandlerKernelRunning();
// Faults the verifier reported since the kernel last started (leaks at its stop included).
int HandlerKernelFaults();
