//===- log/process_account.h - (being written) -----------------------------*- C++ -*-===//

#ifndef VEXMOR_LOG_PROCESS_ACCOUNT_H
#define VEXMOR_LOG_PROCESS_ACCOUNT_H

namespace vexmor::log {} // namespace vexmor::log

#endif // VEXMOR_LOG_PROCESS_ACCOUNT_H
