// The Windows module's resources, generated from the applet's own tables so that the dialogs
// and texts exist in one place only (cpl/ui/dialog_templates.h, cpl/ui/string_table.h): a
// resource script for windres, with every dialog template and the string table in the English
// language with no sublanguage (so that a lookup by the English language tag alone finds
// them), and the applet's icon as an .ico file.
#pragma once

#include <ostream>
#include <string>
#include <string_view>

namespace rdprobe_rc {

// `text` as a resource-script string literal, quotes included: quotes doubled, backslashes,
// line ends and tabs as escapes, other control characters and every byte above 0x7F as
// three-digit octal escapes (the texts are code page 1252).
std::string QuoteScriptText(std::string_view text);

// Writes the resource script; `iconFile` is the icon's file name as the script names it.
void WriteResourceScript(std::ostream& out, std::string_view iconFile);

// Writes the applet's icon: one 32 x 32 image of 32 bits per pixel, a smart card with its chip.
void WriteIcon(std::ostream& out);

}  // namespace rdprobe_rc
