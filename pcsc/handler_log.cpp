/*
 * Formats into a 512-byte buffer, cutting longer messages, then writes one prefixed line.
 */
#include "pcsc/handler_log.h"

#include <cstdarg>
#include <cstdio>

void HandlerLog(const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    std::fprintf(stderr, "ifd-oxlet3: %s\n", text);
}
