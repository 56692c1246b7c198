/*
 * Implements the dialog view's state changes and the platform's list-matching rules. Every
 * operation finds its control by id with a linear search over the template's controls; if ids
 * repeat, the first control wins, and kIdStatic never matches. The list operations only ever store
 * -1 or the index of an existing entry as the selection.
 */
#include "cpl/host/dialogs.h"

#include <cctype>
#include <utility>

namespace rdprobe::host {

bool BeginsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    // A prefix longer than the text cannot match. An empty prefix matches everything, which is why
    // both callers reject empty text first.
    if (prefix.size() > text.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) !=
            std::tolower(static_cast<unsigned char>(prefix[i]))) {
            return false;
        }
    }
    return true;
}

int ChooseEntry(const Control& list, std::string_view text) {
    if (text.empty()) return -1;
    // The whole list is searched for an exact match first. With entries "COM10" and "COM1", the
    // text "com1" picks "COM1" at index 1 rather than the earlier "COM10".
    for (std::size_t i = 0; i < list.entries.size(); ++i) {
        if (list.entries[i].size() == text.size() &&
            BeginsWithIgnoringCase(list.entries[i], text)) {
            return static_cast<int>(i);
        }
    }
    // The first prefix match counts only when no entry equals the text.
    for (std::size_t i = 0; i < list.entries.size(); ++i) {
        if (BeginsWithIgnoringCase(list.entries[i], text)) return static_cast<int>(i);
    }
    return -1;
}

DialogView::DialogView(DialogTemplate dialogTemplate) : template_(std::move(dialogTemplate)) {}

const Control* DialogView::Find(int id) const {
    // Every label and icon shares kIdStatic, so that id never names a single control.
    if (id == kIdStatic) return nullptr;
    for (const Control& control : template_.controls) {
        if (control.id == id) return &control;
    }
    return nullptr;
}

Control* DialogView::FindMutable(int id) {
    // The const search returns a pointer into template_, which this non-const view owns, so
    // casting away const lets callers change the control.
    return const_cast<Control*>(std::as_const(*this).Find(id));
}

void DialogView::ResetContent(int id) {
    if (Control* control = FindMutable(id)) {
        control->entries.clear();
        control->selection = -1;
    }
}

int DialogView::AddString(int id, std::string_view text) {
    Control* control = FindMutable(id);
    if (control == nullptr) return -1;
    control->entries.emplace_back(text);
    // Entries are appended, so the new index is always the last one; the selection is left as it
    // was.
    return static_cast<int>(control->entries.size()) - 1;
}

int DialogView::SelectString(int id, std::string_view prefix) {
    Control* control = FindMutable(id);
    if (control == nullptr || prefix.empty()) return -1;
    for (std::size_t i = 0; i < control->entries.size(); ++i) {
        if (BeginsWithIgnoringCase(control->entries[i], prefix)) {
            control->selection = static_cast<int>(i);
            return control->selection;
        }
    }
    return -1;
}

bool DialogView::SetSelection(int id, int index) {
    Control* control = FindMutable(id);
    // -1 is accepted and clears the selection; an index past the last entry is refused and the
    // selection kept.
    if (control == nullptr || index < -1 || index >= static_cast<int>(control->entries.size())) {
        return false;
    }
    control->selection = index;
    return true;
}

std::optional<std::string> DialogView::SelectedText(int id) const {
    const Control* control = Find(id);
    if (control == nullptr || control->selection < 0) return std::nullopt;
    return control->entries[static_cast<std::size_t>(control->selection)];
}

void DialogView::SetText(int id, std::string_view text) {
    if (Control* control = FindMutable(id)) control->text = std::string(text);
}

std::string DialogView::Text(int id) const {
    const Control* control = Find(id);
    return control != nullptr ? control->text : std::string();
}

void DialogView::Show(int id, bool visible) {
    if (Control* control = FindMutable(id)) control->visible = visible;
}

bool DialogView::Visible(int id) const {
    const Control* control = Find(id);
    return control != nullptr && control->visible;
}

void DialogView::Place(int x, int y, bool topmost) {
    x_ = x;
    y_ = y;
    topmost_ = topmost;
}

void DialogView::End(int code) {
    // Later calls keep the first code, so a Cancel after OK still ends the dialog with OK's code.
    if (!endCode_) endCode_ = code;
}

}  // namespace rdprobe::host
