//===- log/core_counters.h - (being written) -----------------------------*- C++ -*-===//

#ifndef VEXMOR_LOG_CORE_COUNTERS_H
#define VEXMOR_LOG_CORE_COUNTERS_H

namespace vexmor::log {} // namespace vexmor::log

#endif // VEXMOR_LOG_CORE_COUNTERS_H
