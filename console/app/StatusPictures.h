#pragma once
// What the status flags of the trees show: the flag the window shows in turn (viewed, motion,
// capturing, every 500 ms), the icon index and webcast bitmap that follow from it, and the tree
// picture of an item (a collapsed branch blinks through the pictures of the flags below it).
// Pure functions; the window and its trees apply them.

#include <cstdint>

// The next flag after `shown` (1 when none is shown) in the order 1, 2, 4 that is present in
// `all`, wrapping from 4 to 1; 0 when `all` is 0.
std::uint32_t NextShownFlag(std::uint32_t shown, std::uint32_t all);

// The icon index of a shown flag: 1 viewed, 2 motion, 3 capturing, 0 otherwise. The tray icon
// is 500 + index, the small window icon 520 + index.
int StatusIconIndex(std::uint32_t shownFlag);
inline constexpr unsigned int kTrayIconBase = 500;
inline constexpr unsigned int kStateIconBase = 520;

// The webcast switch panel's bitmap for an icon index: 248 none, 249-251.
unsigned int WebcastBitmap(int iconIndex);

// The picture column of a collapsed item: its node's shown flag picks 4 (viewed), 5 (motion) or
// 2 (capturing); otherwise the node's state gives it (state >> 12).
int CollapsedImageColumn(std::uint32_t shownFlag, int state);
