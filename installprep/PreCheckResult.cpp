/*
 * Picks the closing question from the device bits alone: 101 % 100 gives 1, so 110.
 */
#include "installprep/PreCheckResult.h"

platform::UINT ClosingQuestion(int result) {
  switch (result % kPreCheckInstallDirectX) {
    case 0: return 109;
    case kPreCheckVideoFound: return 110;
    case kPreCheckAudioFound: return 111;
    default: return 0;
  }
}
