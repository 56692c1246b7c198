// The Windows module's generated resources: the script read back gives exactly the dialog
// templates and the string table of cpl/ui, in English without a sublanguage; the layout keeps
// every control inside its dialog and apart from the others; the icon file is well formed.
#include "tools/rdprobe_rc/resource_script.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "cpl/ui/dialog_templates.h"
#include "cpl/ui/string_table.h"

namespace rdprobe_rc {
namespace {

using rdprobe::host::Control;
using rdprobe::host::ControlKind;

// ---- a reader of the script's subset of the resource language

// The literal at `at` (a '"'), its escapes and doubled quotes undone; `at` moves past it.
std::string ReadLiteral(const std::string& line, std::size_t& at) {
    std::string text;
    // Starts past the opening quote. A doubled quote adds one quote and skips both; a single quote
    // ends the literal and leaves at just past it.
    for (++at; at < line.size(); ++at) {
        const char c = line[at];
        if (c == '"') {
            if (at + 1 < line.size() && line[at + 1] == '"') {
                text += '"';
                ++at;
                continue;
            }
            ++at;
            return text;
        }
        if (c != '\\') {
            text += c;
            continue;
        }
        // An octal escape takes the three characters from the escape on: \351 gives 3*64+5*8+1 =
        // 233, byte 0xE9. Then at moves two further to rest on the last digit before the loop
        // steps past it.
        const char escaped = line[++at];
        if (escaped == 'n')
            text += '\n';
        else if (escaped == 't')
            text += '\t';
        else if (escaped == '\\')
            text += '\\';
        else if (escaped >= '0' && escaped <= '7') {
            text += static_cast<char>(std::stoi(line.substr(at, 3), nullptr, 8));
            at += 2;
        } else {
            ADD_FAILURE() << "unknown escape in " << line;
        }
    }
    // Reached when the line ends before a closing quote; the text read so far is still returned.
    ADD_FAILURE() << "unterminated literal in " << line;
    return text;
}

struct ScriptControl {
    std::string text;  // the literal, or the number an icon names
    int id = 0;
    std::string windowClass;
    std::string style;
    // x, y, width and height, in the order the statement lists them.
    rdprobe::host::Placement placement;
};

// Width and height come from the DIALOGEX line; style, caption and font come from the statements
// after it, and controls keep their order in the script.
struct ScriptDialog {
    int width = 0;
    int height = 0;
    std::string style;
    std::string caption;
    std::string font;
    std::vector<ScriptControl> controls;
};

struct Script {
    std::string language;  // the LANGUAGE statement before the first resource
    // Keyed by resource id, so dialogs and strings iterate in ascending id order.
    std::map<int, ScriptDialog> dialogs;
    std::map<int, std::string> strings;
};

// The text is either a quoted literal or a bare token up to the first comma. The rest of the line
// splits on commas into exactly seven fields: id, class, style and the four placement numbers.
ScriptControl ReadControl(const std::string& line) {
    ScriptControl control;
    // Adding 8 skips CONTROL and its space, landing on the first character of the text.
    std::size_t at = line.find("CONTROL ") + 8;
    if (line[at] == '"') {
        control.text = ReadLiteral(line, at);
    } else {
        const std::size_t comma = line.find(',', at);
        control.text = line.substr(at, comma - at);
        // In this branch, and after ReadLiteral when the closing quote is followed directly by a
        // comma, at rests on the comma after the text, so the fields are read from at + 1.
        at = comma;
    }
    // , id, "class", style, x, y, width, height
    std::istringstream rest(line.substr(at + 1));
    std::string field;
    std::vector<std::string> fields;
    while (std::getline(rest, field, ',')) fields.push_back(field);
    EXPECT_EQ(fields.size(), 7u) << line;
    if (fields.size() != 7) return control;
    control.id = std::stoi(fields[0]);
    // The class is whatever follows its opening quote, and pop_back drops the closing quote.
    control.windowClass = fields[1].substr(fields[1].find('"') + 1);
    control.windowClass.pop_back();
    // substr(1) drops the single space after the comma; stoi skips such spaces on its own for the
    // numbers.
    control.style = fields[2].substr(1);
    control.placement = {std::stoi(fields[3]), std::stoi(fields[4]), std::stoi(fields[5]),
                         std::stoi(fields[6])};
    return control;
}

// Works line by line. A DIALOGEX line opens a dialog keyed by its leading number; STYLE, CAPTION,
// FONT and CONTROL lines fill the open dialog; and END closes both a dialog and a string table.
// Quoted lines inside a STRINGTABLE become strings keyed by their leading number.
Script ReadScript(const std::string& text) {
    Script script;
    std::istringstream lines(text);
    std::string line;
    ScriptDialog* dialog = nullptr;
    bool inStrings = false;
    while (std::getline(lines, line)) {
        std::size_t at = 0;
        // rfind with position 0 tests for a prefix; only a LANGUAGE line seen before any dialog is
        // kept.
        if (line.rfind("LANGUAGE ", 0) == 0 && script.dialogs.empty()) {
            script.language = line.substr(9);
        } else if (line.find(" DIALOGEX 0, 0, ") != std::string::npos) {
            // stoi reads the leading id and stops at the space; operator[] creates the dialog.
            dialog = &script.dialogs[std::stoi(line)];
            std::sscanf(line.c_str(), "%*d DIALOGEX 0, 0, %d, %d", &dialog->width, &dialog->height);
        } else if (line.rfind("STYLE ", 0) == 0 && dialog != nullptr) {
            dialog->style = line.substr(6);
        } else if (line.rfind("CAPTION ", 0) == 0 && dialog != nullptr) {
            at = 8;
            dialog->caption = ReadLiteral(line, at);
        } else if (line.rfind("FONT ", 0) == 0 && dialog != nullptr) {
            dialog->font = line.substr(5);
        } else if (line.find("CONTROL ") != std::string::npos && dialog != nullptr) {
            dialog->controls.push_back(ReadControl(line));
        } else if (line == "END") {
            dialog = nullptr;
            inStrings = false;
        } else if (line == "STRINGTABLE") {
            inStrings = true;
        } else if (inStrings && line.find('"') != std::string::npos) {
            at = line.find('"');
            script.strings[std::stoi(line)] = ReadLiteral(line, at);
        }
    }
    return script;
}

Script GeneratedScript() {
    // Writes the script into memory, with rdprobe.ico passed as the icon file name, and reads it
    // back.
    std::ostringstream out;
    WriteResourceScript(out, "rdprobe.ico");
    return ReadScript(out.str());
}

// ---- the checks

TEST(ResourceScriptTest, LiteralsKeepEveryByteOfTheText) {
    // Each pair is a text and its literal. Quotes are doubled; backslash, newline and tab take C
    // escapes; and bytes 0xE9 and 0x01 become three-digit octal. Reading the literal back must
    // give the text again.
    const std::pair<std::string, std::string> cases[] = {
        {"Rdprobe", "\"Rdprobe\""},
        {"Cannot find \"Rdprobe.ini\"", "\"Cannot find \"\"Rdprobe.ini\"\"\""},
        {"a\\b", "\"a\\\\b\""},
        {"line\nnext\tcolumn", "\"line\\nnext\\tcolumn\""},
        {"D\xE9tection", "\"D\\351tection\""},
        {std::string("\x01z", 2), "\"\\001z\""},
        {"", "\"\""},
    };
    for (const auto& [text, literal] : cases) {
        EXPECT_EQ(QuoteScriptText(text), literal);
        std::size_t at = 0;
        EXPECT_EQ(ReadLiteral(literal, at), text);
    }
}

TEST(ResourceScriptTest, EveryResourceIsEnglishWithoutSublanguage) {
    EXPECT_EQ(GeneratedScript().language, "LANG_ENGLISH, SUBLANG_NEUTRAL");
}

TEST(ResourceScriptTest, StringTableIsTheAppletsTable) {
    const Script script = GeneratedScript();
    std::map<int, std::string> expected;
    for (const rdprobe::AppletString& entry : rdprobe::AppletStrings()) {
        expected[entry.id] = std::string(entry.text);
    }
    EXPECT_EQ(script.strings, expected);
}

// Window class the script must give each kind; any other kind, Icon among them, is Static.
std::string ExpectedClass(ControlKind kind) {
    switch (kind) {
        case ControlKind::Button:
        case ControlKind::DefaultButton:
            return "Button";
        case ControlKind::DropDownList:
            return "ComboBox";
        case ControlKind::ListBox:
            return "ListBox";
        default:
            return "Static";
    }
}

// Padding both strings with spaces matches whole flags only, so a flag is not found inside a
// longer one, and two-word flags such as NOT WS_VISIBLE match the same way.
bool HasStyle(const std::string& style, const std::string& flag) {
    return (" " + style + " ").find(" " + flag + " ") != std::string::npos;
}

TEST(ResourceScriptTest, DialogsAreTheAppletsTemplates) {
    const Script script = GeneratedScript();
    std::vector<int> ids;
    for (const auto& [id, dialog] : script.dialogs) ids.push_back(id);
    // Exactly these five templates, in ascending id order as the map keeps them.
    EXPECT_EQ(ids, (std::vector<int>{20, 30, 40, 103, 105}));
    for (const auto& [id, dialog] : script.dialogs) {
        SCOPED_TRACE("template " + std::to_string(id));
        const rdprobe::host::DialogTemplate* expected = rdprobe::FindDialogTemplate(id);
        ASSERT_NE(expected, nullptr);
        EXPECT_EQ(dialog.caption, "Rdprobe");
        EXPECT_EQ(dialog.width, expected->width);
        EXPECT_EQ(dialog.height, expected->height);
        EXPECT_EQ(dialog.font, "8, \"MS Shell Dlg\"");
        // A caption and a modal frame, but no system menu and so no close box.
        EXPECT_TRUE(HasStyle(dialog.style, "WS_CAPTION") &&
                    HasStyle(dialog.style, "DS_MODALFRAME") && HasStyle(dialog.style, "WS_POPUP") &&
                    HasStyle(dialog.style, "WS_VISIBLE"));
        EXPECT_FALSE(HasStyle(dialog.style, "WS_SYSMENU"));
        ASSERT_EQ(dialog.controls.size(), expected->controls.size());
        for (std::size_t i = 0; i < dialog.controls.size(); ++i) {
            const ScriptControl& control = dialog.controls[i];
            const Control& wanted = expected->controls[i];
            SCOPED_TRACE("control " + std::to_string(i) + " " + wanted.text);
            EXPECT_EQ(control.id, wanted.id);
            EXPECT_EQ(control.windowClass, ExpectedClass(wanted.kind));
            const bool list =
                wanted.kind == ControlKind::DropDownList || wanted.kind == ControlKind::ListBox;
            // Icons name 1 in place of a text, lists carry an empty text, and every other control
            // carries its template text.
            EXPECT_EQ(control.text, wanted.kind == ControlKind::Icon ? "1"
                                    : list                           ? ""
                                                                     : wanted.text);
            EXPECT_EQ(control.placement.x, wanted.placement.x);
            EXPECT_EQ(control.placement.y, wanted.placement.y);
            EXPECT_EQ(control.placement.width, wanted.placement.width);
            EXPECT_EQ(control.placement.height, wanted.placement.height);
            // A control the template hides carries NOT WS_VISIBLE; a visible one does not.
            EXPECT_EQ(HasStyle(control.style, "NOT WS_VISIBLE"), !wanted.visible);
            EXPECT_EQ(HasStyle(control.style, "SS_CENTER"), wanted.centred);
            EXPECT_EQ(HasStyle(control.style, "BS_DEFPUSHBUTTON"),
                      wanted.kind == ControlKind::DefaultButton);
            // Lists keep the order the logic adds entries in.
            EXPECT_FALSE(HasStyle(control.style, "CBS_SORT") ||
                         HasStyle(control.style, "LBS_SORT"));
            if (wanted.kind == ControlKind::DropDownList) {
                EXPECT_TRUE(HasStyle(control.style, "CBS_DROPDOWNLIST"));
            }
            if (wanted.kind == ControlKind::ListBox) {
                EXPECT_TRUE(HasStyle(control.style, "LBS_NOTIFY") &&
                            HasStyle(control.style, "WS_BORDER") &&
                            HasStyle(control.style, "WS_VSCROLL"));
            }
        }
    }
}

// A closed drop-down list is one line high; its placement's height also holds the open list.
constexpr int kClosedListHeight = 12;

rdprobe::host::Placement Shown(const Control& control) {
    rdprobe::host::Placement box = control.placement;
    if (control.kind == ControlKind::DropDownList) box.height = kClosedListHeight;
    return box;
}

// Edges that only touch do not overlap: for a box at x 0 with width 10 and another at x 10, the
// test 10 < 10 is false.
bool Overlap(const rdprobe::host::Placement& a, const rdprobe::host::Placement& b) {
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height &&
           b.y < a.y + a.height;
}

TEST(DialogLayoutTest, ControlsStayInsideTheirDialogAndApart) {
    for (int id : rdprobe::DialogTemplateIds()) {
        const rdprobe::host::DialogTemplate& dialog = *rdprobe::FindDialogTemplate(id);
        for (std::size_t i = 0; i < dialog.controls.size(); ++i) {
            const Control& control = dialog.controls[i];
            const rdprobe::host::Placement box = Shown(control);
            // The origin is not negative, the size is positive, and the right and bottom edges lie
            // within the dialog's width and height.
            EXPECT_TRUE(box.x >= 0 && box.y >= 0 && box.width > 0 && box.height > 0 &&
                        box.x + box.width <= dialog.width && box.y + box.height <= dialog.height)
                << "template " << id << ": " << control.text << control.name;
            for (std::size_t j = i + 1; j < dialog.controls.size(); ++j) {
                const Control& other = dialog.controls[j];
                // The speed text and the speed list share their place; one of them is hidden.
                if (control.visible != other.visible) continue;
                EXPECT_FALSE(Overlap(box, Shown(other)))
                    << "template " << id << ": " << control.text << control.name << " and "
                    << other.text << other.name;
            }
        }
    }
}

// Reads size bytes starting at at, least significant first: walking from the last byte down shifts
// the earlier bytes lower, so bytes 01 02 give 0x0201.
std::uint32_t LittleEndian(const std::string& bytes, std::size_t at, int size) {
    std::uint32_t value = 0;
    for (int i = size - 1; i >= 0; --i) {
        value = value << 8 | static_cast<std::uint8_t>(bytes[at + static_cast<std::size_t>(i)]);
    }
    return value;
}

TEST(ResourceIconTest, OneImageOf32By32PixelsWithItsMask) {
    std::ostringstream out;
    WriteIcon(out);
    const std::string icon = out.str();
    // The 22 bytes of header and single directory entry, plus the 40-byte bitmap header, must be
    // present before any field is read.
    ASSERT_GE(icon.size(), 22u + 40u);
    EXPECT_EQ(LittleEndian(icon, 0, 2), 0u);
    EXPECT_EQ(LittleEndian(icon, 2, 2), 1u);  // an icon, not a cursor
    EXPECT_EQ(LittleEndian(icon, 4, 2), 1u);
    // The directory entry gives 32 by 32 pixels, and the word at offset 12 gives 32 bits a pixel.
    EXPECT_EQ(LittleEndian(icon, 6, 1), 32u);
    EXPECT_EQ(LittleEndian(icon, 7, 1), 32u);
    EXPECT_EQ(LittleEndian(icon, 12, 2), 32u);
    const std::uint32_t imageSize = LittleEndian(icon, 14, 4);
    const std::uint32_t imageOffset = LittleEndian(icon, 18, 4);
    // The one image starts right after the directory and runs to the end of the file.
    EXPECT_EQ(imageOffset, 22u);
    EXPECT_EQ(imageOffset + imageSize, icon.size());
    // The bitmap: colour rows and mask rows, 32 bits a pixel, then the 1-bit mask.
    EXPECT_EQ(LittleEndian(icon, 22, 4), 40u);
    EXPECT_EQ(LittleEndian(icon, 26, 4), 32u);
    // The height reads 64, twice the 32 rows, because colour rows and mask rows are counted
    // together.
    EXPECT_EQ(LittleEndian(icon, 30, 4), 64u);
    // 40 + 32*32*4 = 4136 for the header and colour bytes, plus 32*32/8 = 128 mask bytes, makes
    // 4264 in all.
    EXPECT_EQ(imageSize, 40u + 32u * 32u * 4u + 32u * 32u / 8u);
}

}  // namespace
}  // namespace rdprobe_rc
