#pragma once
// A horizontal scroll bar whose values run from its maximum at the left end to its minimum at
// the right (inverted appearance). Qt draws such a bar mirrored but leaves its arrows and page
// areas stepping as on an ordinary bar, so a click on the right arrow would move the thumb
// left. This makes pointer clicks on the arrows and page areas (and their auto-repeat while
// the button is held) move the thumb towards the click. Thumb drags already follow the
// appearance; the keys and the wheel are bar_keys.h's. The bar's context menu, whose entries
// would step the unmirrored way, is turned off.

class QScrollBar;

namespace valomer::window {

void MakePointerStepsFollowAppearance(QScrollBar& bar);

}  // namespace valomer::window
