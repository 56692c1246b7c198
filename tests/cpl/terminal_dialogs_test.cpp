// Dialogs on a terminal: how the view is drawn, and how each answer mode takes a person's
// lines (or takes none).
#include "platform/host/posix/terminal_dialogs.h"

#include <gtest/gtest.h>

#include <sstream>

namespace platform::posix {
namespace {

namespace host = rdprobe::host;

// The template is dialog 9, titled Rdprobe, 100 by 50. It holds a labelled reader text and a
// labelled port drop-down with entry 0 (com1) chosen. It also holds a speed text whose visible
// flag is false, an item list with no selection (-1), and OK, the default button, beside Cancel.
// Each control's name, such as "port", is how the view and a person's lines refer to it.
host::DialogTemplate Template() {
    return {
        9,
        "Rdprobe",
        100,
        50,
        {{host::kIdStatic,
          host::ControlKind::Label,
          "Device detected:",
          "",
          true,
          {},
          -1,
          {},
          false},
         {100, host::ControlKind::Text, "Oxlet", "reader", true, {}, -1, {}, false},
         {host::kIdStatic, host::ControlKind::Label, "PC Port", "", true, {}, -1, {}, false},
         {104, host::ControlKind::DropDownList, "", "port", true, {"com1", "com3"}, 0, {}, false},
         {120, host::ControlKind::Text, "9600", "speed-text", false, {}, -1, {}, false},
         {101, host::ControlKind::ListBox, "", "items", true, {"Card", "Pad"}, -1, {}, false},
         {host::kIdOk, host::ControlKind::DefaultButton, "&OK", "ok", true, {}, -1, {}, false},
         {host::kIdCancel,
          host::ControlKind::Button,
          "&Cancel",
          "cancel",
          true,
          {},
          -1,
          {},
          false}}};
}

// Records the commands; OK and Cancel end the dialog with 1 and 0.
struct Recorder {
    // Each Command message's control id and notification, in the order they arrive.
    std::vector<std::pair<int, host::Notification>> commands;
    // The procedure captures this, so the Recorder must outlive the RunModal call that uses it.
    host::DialogProcedure Procedure() {
        return [this](host::DialogView& view, const host::DialogMessage& message) {
            // Non-command messages are answered true and leave no record.
            if (message.kind != host::DialogMessageKind::Command) return true;
            commands.emplace_back(message.control, message.notification);
            // The value given to End is what RunModal returns: 1 for OK, 0 for Cancel.
            if (message.control == host::kIdOk) view.End(1);
            if (message.control == host::kIdCancel) view.End(0);
            return true;
        };
    }
};

// Hidden control 120 is left out of the view. Each label is joined to the control after it, a
// list's entries follow on indented lines, and the buttons are shown by name with the ampersand
// taken out of their text.
TEST(TerminalDialogsTest, TheViewIsDrawnWithItsVisibleControlsAndButtons) {
    EXPECT_EQ(RenderDialog(host::DialogView(Template())),
              "== Rdprobe ==\n"
              "  Device detected: Oxlet\n"
              "  PC Port [port]: com1  (com1 | com3)\n"
              "  [items]:\n    Card\n    Pad\n"
              "  [ok] OK  [cancel] Cancel\n");
}

// The lines "speed=9600" and "port=com7" are refused with a message and record no command.
// "port=COM3" matches the entry com3 though the case differs, so 104 records SelectionChange and
// the view is drawn again with com3 chosen. "ok" then ends the dialog with 1.
TEST(TerminalDialogsTest, APersonIsAskedAgainAfterALineThatIsNoActionHere) {
    std::istringstream in("speed=9600\nport=COM3\nport=com7\nok\n");
    std::ostringstream out;
    TerminalDialogs dialogs(in, out, AnswerMode::Interactive);
    Recorder recorder;
    EXPECT_EQ(dialogs.RunModal(nullptr, Template(), recorder.Procedure(), nullptr), 1);
    EXPECT_EQ(recorder.commands, (std::vector<std::pair<int, host::Notification>>{
                                     {104, host::Notification::SelectionChange},
                                     {host::kIdOk, host::Notification::Clicked}}));
    EXPECT_NE(out.str().find("\"speed=9600\" is not an action in this dialog"), std::string::npos);
    EXPECT_NE(out.str().find("the list port has no entry com7"), std::string::npos);
    EXPECT_NE(out.str().find("PC Port [port]: com3"), std::string::npos);
    // Refused lines in interactive mode set no failure text.
    EXPECT_TRUE(dialogs.Failure().empty());
}

// Each mode is run against the same template. Interactive mode fails at end of input without any
// failure text. Hurried mode reads nothing and takes the default button, so OK ends with 1. Script
// mode fails at its first bad line or when its lines run out, and says why.
TEST(TerminalDialogsTest, EachModeEndsAsItSays) {
    struct Case {
        AnswerMode mode;
        std::string input;
        int endCode;
        std::string failure;
    };
    // The "help\nok\n" case shows that a script fails at its first bad line: the "ok" after it is
    // never used.
    const Case cases[] = {
        {AnswerMode::Interactive, "", host::kDialogFailed, ""},  // end of input abandons
        {AnswerMode::Interactive, "esc\n", 0, ""},
        {AnswerMode::Hurried, "cancel\n", 1, ""},  // nothing is read: the default button
        {AnswerMode::Script, "", host::kDialogFailed, "the answers ran out in dialog Rdprobe"},
        {AnswerMode::Script, "help\nok\n", host::kDialogFailed,
         "\"help\" is not an action in this dialog"},
        {AnswerMode::Script, "Cancel\n", 0, ""},
    };
    // Each case gets new streams, a new TerminalDialogs and a new Recorder, so nothing carries
    // over from the case before.
    for (const Case& c : cases) {
        std::istringstream in(c.input);
        std::ostringstream out;
        TerminalDialogs dialogs(in, out, c.mode);
        Recorder recorder;
        // A failing check is labelled with the case's input.
        EXPECT_EQ(dialogs.RunModal(nullptr, Template(), recorder.Procedure(), nullptr), c.endCode)
            << c.input;
        EXPECT_EQ(dialogs.Failure(), c.failure) << c.input;
    }
}

}  // namespace
}  // namespace platform::posix
