#pragma once
// Helpers the window tests share: the file dialog as a person finds it.

class QFileDialog;

namespace szf::test {

// Whether a person could type a name into the file dialog now: it is the active window and its
// name field has the keyboard focus. Before that, a name set in the field selects its entry in
// the list beside the one selected there earlier, and the dialog gives the earlier one.
bool takesTyping(const QFileDialog& dialog);

}  // namespace szf::test
