#pragma once
// Enter and Return click a push button that has the keyboard focus, as Space does, without the
// button becoming the window's default button.

class QAbstractButton;

namespace szf {

void clickOnEnter(QAbstractButton* button);

}  // namespace szf
