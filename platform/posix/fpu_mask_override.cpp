//===- platform/posix/fpu_mask_override.cpp - No x87 mask setting ---------===//

#include "platform/fpu_mask_override.h"

namespace vexmor {

std::optional<std::uint32_t> FpuMaskOverride() { return std::nullopt; }

} // namespace vexmor
