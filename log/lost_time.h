//===- log/lost_time.h - (being written) -----------------------------*- C++ -*-===//

#ifndef VEXMOR_LOG_LOST_TIME_H
#define VEXMOR_LOG_LOST_TIME_H

namespace vexmor::log {} // namespace vexmor::log

#endif // VEXMOR_LOG_LOST_TIME_H
