//===- frame/process_frame.cpp - Start-up and end of the process ----------===//

#include "frame/process_frame.h"

#include "frame/failure_report.h"
#include "frame/fault_mapping.h"
#include "frame/out_of_memory.h"
#include "meter/main_block.h"
#include "meter/number_text.h"
#include "meter/output_stream.h"
#include "platform/fpu_mask_override.h"
#include "platform/last_chance_filter.h"
#include "platform/process_control.h"
#include "shared/exceptions.h"
#include "shared/message_texts.h"
#include "timer/amd_rdtsc.h"
#include "x87/fpu_control.h"

#include <cstdlib>
#include <exception>
#include <new>
#include <optional>

namespace vexmor {

std::int32_t ExitStatus = 0;

namespace {

/// Set from the formatting set-up until its finalisation.
bool FailureReportInstalled = false;

struct RuntimeError {
  bool Recorded = false;
  std::uint32_t Number = 0;
  std::uintptr_t Address = 0;
};
RuntimeError PendingRuntimeError;

void InitialiseRuntimeCore() {
  if (const std::optional<std::uint32_t> Masks = FpuMaskOverride())
    FpuControlWord = WithExceptionMasks(FpuControlWord, *Masks);
  ResetFpuAndLoadControlWord();
  OutputStream = OutputStreamState{};
}

void FinaliseRuntimeCore() { OutputClose(); }

/// A start-up step the system refused: the failure, with no message of its
/// own, ends the start-up with OtherRuntimeError at the refused call.
[[noreturn, gnu::noinline]] void RaiseRefusedStep() {
  throw Exception(
      "", reinterpret_cast<std::uintptr_t>(__builtin_return_address(0)));
}

void InitialiseFormatting() {
  LoadMessageTexts();
  PrepareOutOfMemory();
  if (!InstallFaultHandler(RaiseFault))
    RaiseRefusedStep();
  FailureReportInstalled = true;
  DecimalMark = ReadDecimalMark();
}

void FinaliseFormatting() {
  FailureReportInstalled = false;
  RemoveFaultHandler();
  ReleaseOutOfMemory();
}

struct StartUpStep {
  void (*Initialise)();
  void (*Finalise)();
};

constexpr StartUpStep StartUpSteps[] = {
    {nullptr, nullptr},                           // start-up support
    {InitialiseRuntimeCore, FinaliseRuntimeCore}, // runtime core
    {nullptr, nullptr},                           // declarations
    {nullptr, nullptr},                           // declarations
    {nullptr, nullptr},                           // declarations
    {InitialiseFormatting, FinaliseFormatting},   // formatting and locale
    {CalibrateTimer, nullptr},                    // cycle timer
    {nullptr, nullptr},                           // the program's own unit
};

/// Steps whose initialisation has begun and whose finalisation has not run.
int StepsBegun = 0;

/// Finalises the steps begun, last first. A failing finalisation does not
/// stop the ones after it; the first failure goes on once all have run.
void FinaliseBegunSteps() {
  std::exception_ptr FirstFailure;
  while (StepsBegun > 0) {
    const StartUpStep &Step = StartUpSteps[--StepsBegun];
    if (!Step.Finalise)
      continue;
    try {
      Step.Finalise();
    } catch (...) {
      if (!FirstFailure)
        FirstFailure = std::current_exception();
    }
  }
  if (FirstFailure)
    std::rethrow_exception(FirstFailure);
}

/// A failure in an initialisation finalises every step begun, the failing
/// one included, before it goes on: the failure report has been removed by
/// then, so a start-up failure never produces it.
void RunStartUp() {
  for (const StartUpStep &Step : StartUpSteps) {
    ++StepsBegun;
    if (!Step.Initialise)
      continue;
    try {
      Step.Initialise();
    } catch (...) {
      FinaliseBegunSteps();
      throw;
    }
  }
}

/// The platform may take the failure over; then this does not return.
void OfferToPlatform(const ClassifiedFailure &Failure) {
  OfferToLastChanceFilter(Failure.Fault, Failure.Address);
}

void ReportOrRecord(const ClassifiedFailure &Failure) {
  if (FailureReportInstalled && Failure.Known) {
    FailureReport(*Failure.Known);
    ExitStatus = 1;
    return;
  }
  // Not reported: the runtime error line at the end says what happened.
  PendingRuntimeError = {true, Failure.RuntimeErrorNumber, Failure.Address};
  ExitStatus = static_cast<std::int32_t>(PendingRuntimeError.Number);
}

/// Whether memory has run out: a block of the size of a thrown object with
/// its header cannot be had. (Volatile: a compiler may take an allocation
/// that is only freed again for one that succeeds, and not make it.)
bool MemoryIsExhausted() {
  void *volatile Probe = std::malloc(256);
  void *const Got = Probe;
  std::free(Got);
  return Got == nullptr;
}

bool Terminating = false;

/// The C++ runtime ends the process here when it cannot raise a failure at
/// all: with no memory left, and no emergency reserve for thrown objects
/// either (the runtime makes it before the program starts, so there is
/// none when memory was gone from the start). That is the program's
/// out-of-memory failure, and it ends as one, without raising anything:
/// with the EOutOfMemory report once the report is in place, with runtime
/// error 203 before. Anything else that calls terminate is a fault of the
/// program's own, and aborts as the runtime would.
[[noreturn]] void EndOnTerminate() {
  if (!MemoryIsExhausted())
    std::abort();
  if (Terminating) {
    // Ending the first time raised a failure of its own: the line alone.
    WriteRuntimeErrorLine(OutOfMemoryRuntimeError, 0);
    EndProcess(OutOfMemoryRuntimeError);
  }
  Terminating = true;
  ClassifiedFailure OutOfMemory;
  OutOfMemory.Known = PreparedOutOfMemory();
  OutOfMemory.RuntimeErrorNumber = OutOfMemoryRuntimeError;
  ReportOrRecord(OutOfMemory);
  FinalCleanup();
}

} // namespace

ClassifiedFailure ClassifyFailure(const std::exception_ptr &Failure) {
  ClassifiedFailure Result;
  try {
    std::rethrow_exception(Failure);
  } catch (const EExternal &Fault) {
    Result.Known = &Fault;
    Result.Fault = &Fault.Record;
    Result.RuntimeErrorNumber = FaultRuntimeErrorNumber(Fault.Record.Kind);
  } catch (const EOutOfMemory &Exhausted) {
    Result.Known = &Exhausted;
    Result.RuntimeErrorNumber = OutOfMemoryRuntimeError;
  } catch (const Exception &Known) {
    Result.Known = &Known;
  } catch (const std::bad_alloc &) {
    // Memory exhausted with no EOutOfMemory.
    Result.RuntimeErrorNumber = OutOfMemoryRuntimeError;
  } catch (...) {
    // Not one of the program's failures: no address, OtherRuntimeError.
  }
  if (Result.Known)
    Result.Address = Result.Known->Address();
  return Result;
}

void TopLevelHandler(std::exception_ptr Failure) {
  for (;;) {
    const ClassifiedFailure Classified = ClassifyFailure(Failure);
    OfferToPlatform(Classified);
    ResetFpuAndLoadControlWord();
    try {
      ReportOrRecord(Classified);
      FinalCleanup();
    } catch (...) {
      // A failure while reporting replaces the one being reported.
      Failure = std::current_exception();
    }
  }
}

void FinalCleanup() {
  if (PendingRuntimeError.Recorded) {
    PendingRuntimeError.Recorded = false;
    WriteRuntimeErrorLine(PendingRuntimeError.Number,
                          PendingRuntimeError.Address);
  }
  FinaliseBegunSteps();
  ReleaseMessageTexts();
  EndProcess(static_cast<std::uint32_t>(ExitStatus));
}

void RunProcess() {
  std::set_terminate(EndOnTerminate);
  try {
    RunStartUp();
    MainBlock();
  } catch (...) {
    TopLevelHandler(std::current_exception());
  }
}

} // namespace vexmor
