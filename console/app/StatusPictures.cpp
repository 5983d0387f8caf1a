/*
 * Maps the status flags 1, 2 and 4 to the next one to show and to picture numbers, keeping no
 * state.
 */
#include "console/app/StatusPictures.h"

std::uint32_t NextShownFlag(std::uint32_t shown, std::uint32_t all) {
  if ((all & 7) == 0) return 0;
  // Any other shown value counts as 4, so the search begins at 1. With shown 4 and all 4 it tries
  // 1, 2, then returns 4 again.
  std::uint32_t flag = shown == 1 || shown == 2 || shown == 4 ? shown : 4;
  for (int i = 0; i < 3; ++i) {
    flag = flag == 4 ? 1 : flag << 1;
    if (all & flag) return flag;
  }
  return 0;
}

int StatusIconIndex(std::uint32_t shownFlag) {
  switch (shownFlag) {
    case 1: return 1;
    case 2: return 2;
    case 4: return 3;
    default: return 0;
  }
}

unsigned int WebcastBitmap(int iconIndex) { return iconIndex >= 1 && iconIndex <= 3 ? 248u + iconIndex : 248u; }

int CollapsedImageColumn(std::uint32_t shownFlag, int state) {
  switch (shownFlag) {
    case 1: return 4;
    case 2: return 5;
    case 4: return 2;
    default: return state >> 12;
  }
}
