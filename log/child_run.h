//===- log/child_run.h - (being written) -----------------------------*- C++ -*-===//

#ifndef VEXMOR_LOG_CHILD_RUN_H
#define VEXMOR_LOG_CHILD_RUN_H

namespace vexmor::log {} // namespace vexmor::log

#endif // VEXMOR_LOG_CHILD_RUN_H
