#pragma once
// Time for the hardware models: the hosted kernel's one clock, so that a port driver's
// time-outs and a model's pauses agree.
#include <chrono>

namespace oxl::sim {

// Nanoseconds on the kernel clock (which counts from the kernel's start in 100-ns steps).
using Time = std::chrono::nanoseconds;

// The kernel clock now; callable from any thread, with or without a running kernel.
Time Now();

}  // namespace oxl::sim
