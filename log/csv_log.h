//===- log/csv_log.h - The run as CSV ---------------------------*- C++ -*-===//
//
// One header row, then a row per pass, each written through at once, so
// that a run stopped at any moment keeps every pass logged so far. Numbers
// have a full stop as their decimal mark whatever vexmor's was.
//
//===----------------------------------------------------------------------===//

#ifndef VEXMOR_LOG_CSV_LOG_H
#define VEXMOR_LOG_CSV_LOG_H

#include "log/run_record.h"

#include <string>

namespace vexmor::log {

inline constexpr const char *CsvHeader =
    "pass,seconds,ticks,current,average,counter_mhz,core_mhz";

/// A row's text, without its line end.
std::string CsvRow(const PassRow &Row);

} // namespace vexmor::log

#endif // VEXMOR_LOG_CSV_LOG_H
