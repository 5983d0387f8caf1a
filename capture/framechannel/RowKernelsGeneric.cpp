/*
 * Selects the portable row-swap kernels unconditionally, with no run-time processor check.
 */
#include "capture/framechannel/RowConvert.h"

namespace framechannel_detail {

const RowKernels& SelectRowKernels() {
  static constexpr RowKernels kPortable{SwapRow3Portable, SwapRow4Portable};
  return kPortable;
}

}  // namespace framechannel_detail
