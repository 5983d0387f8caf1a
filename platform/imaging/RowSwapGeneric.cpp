/*
 * Offers the portable loops as the one kernel set, with selection and listing both reading the
 * same constant table.
 */
#include "platform/imaging/RowSwap.h"

namespace platform {
namespace {

constexpr RowSwapKernels kPortable[] = {{SwapRow3Portable, SwapRow4To3Portable, "portable"}};

}  // namespace

const RowSwapKernels& SelectRowSwapKernels() { return kPortable[0]; }

std::span<const RowSwapKernels> RunnableRowSwapKernels() { return kPortable; }

}  // namespace platform
