// The handler's messages: one line each on standard error, which pcscd passes to its log
// (the terminal with --foreground, the journal under systemd), prefixed "ifd-oxlet3: ".
#pragma once

[[gnu::format(printf, 1, 2)]] void HandlerLog(const char* format, ...);
