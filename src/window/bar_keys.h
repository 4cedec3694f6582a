#pragma once
// The keys and the wheel on a horizontal scroll bar move its thumb the way they point on screen,
// whichever way the bar's values run.
//
// Qt maps the arrow keys to value steps by version: Qt 5 read the inverted-appearance setting,
// Qt 6.4 reads inverted-controls, which QScrollBar turns on by default for the wheel's sake, so
// there Left moves an ordinary bar's thumb to the right. This takes the keys over, as a Windows
// scroll bar has them: Left and Up a step towards the left end, Right and Down towards the right
// end, Page Up and Page Down a page, Home and End to the left and right ends. The value moves as
// the bar's direction on screen gives (inverted appearance, mirrored again right to left).
//
// The wheel stays Qt's (it knows touchpads, natural scrolling and the modifiers); its sense is
// set from the same direction just before each turn, so that turning it down or to the right
// moves the thumb to the right.
//
// Every step goes through QAbstractSlider::triggerAction, so the value is set at once even with
// tracking off, and the bar's valueChanged (the Change notification) follows as for any value
// set from code.

class QScrollBar;

namespace valomer::window {

void MakeKeysAndWheelFollowTheScreen(QScrollBar& bar);

}  // namespace valomer::window
