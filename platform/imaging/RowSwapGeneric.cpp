#include "platform/imaging/RowSwap.h"

namespace platform {

const RowSwapKernels& SelectRowSwapKernels() {
  static constexpr RowSwapKernels kPortable{SwapRow3Portable, SwapRow4To3Portable};
  return kPortable;
}

}  // namespace platform
