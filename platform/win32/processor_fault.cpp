//===- platform/win32/processor_fault.cpp - Structured exceptions ---------===//
//
// Windows delivers a processor fault as a structured exception: on the
// faulting thread, on its own stack, to the vectored exception handlers
// first. A C++ exception cannot be thrown from there (the unwinder does not
// pass the system's dispatch frames), so the vectored handler only describes
// the fault and lets the thread go on elsewhere: at a stub that makes it
// look as if the faulting instruction had called a function, which calls the
// installed FaultHandler, which throws. The unwinder passes the stub back
// into the faulting code's frames, whose cleanups then run. How the stub is
// reached and unwound depends on the processor mode (fault_stub.h). The
// program is built with -fnon-call-exceptions and asynchronous unwind
// tables, so every instruction that can trap is covered.
//
// Only faults the unwinder can start from are taken: those in the program's
// own code, not the system's (whose DLLs handle their own faults), and not
// one inside the raising of an earlier fault. Those, and every other
// structured exception, go on to the system's handling.
//
// The x87 unit: an x87 fault is still pending in the live unit while the
// handler runs, and the thread resumes with the state the context holds, so
// for a fault it takes the handler resets the live unit and makes the
// context's that of a reset unit holding FpuControlWord.
//
//===----------------------------------------------------------------------===//

#include "platform/processor_fault.h"

#include "platform/win32/fault_stub.h"
#include "x87/fpu_control.h"

#include <windows.h>

#include <cstdint>

namespace vexmor {
namespace {

FaultHandler InstalledHandler = nullptr;
PVOID Registration = nullptr;

/// The fault the stub raises, described by the handler.
ProcessorFault PendingFault;

FaultKind KindOf(DWORD Code) {
  switch (Code) {
  case EXCEPTION_ACCESS_VIOLATION:
    return FaultKind::AccessViolation;
  case EXCEPTION_ARRAY_BOUNDS_EXCEEDED:
    return FaultKind::ArrayBoundsExceeded;
  case EXCEPTION_INT_DIVIDE_BY_ZERO:
    return FaultKind::IntDivideByZero;
  case EXCEPTION_INT_OVERFLOW:
    return FaultKind::IntOverflow;
  case EXCEPTION_PRIV_INSTRUCTION:
    return FaultKind::PrivilegedInstruction;
  case EXCEPTION_STACK_OVERFLOW:
    return FaultKind::StackOverflow;
  case STATUS_CONTROL_C_EXIT:
    return FaultKind::ControlC;
  case EXCEPTION_FLT_DIVIDE_BY_ZERO:
    return FaultKind::FloatDivideByZero;
  case EXCEPTION_FLT_INVALID_OPERATION:
  case EXCEPTION_FLT_STACK_CHECK: // a register-stack overflow or underflow
    return FaultKind::FloatInvalidOperation;
  case EXCEPTION_FLT_OVERFLOW:
    return FaultKind::FloatOverflow;
  case EXCEPTION_FLT_UNDERFLOW:
    return FaultKind::FloatUnderflow;
  case EXCEPTION_FLT_DENORMAL_OPERAND:
    return FaultKind::FloatDenormalOperand;
  case EXCEPTION_FLT_INEXACT_RESULT:
    return FaultKind::FloatInexactResult;
  default:
    return FaultKind::Other;
  }
}

ProcessorFault DescribeFault(const EXCEPTION_RECORD &Record) {
  ProcessorFault Fault;
  Fault.Code = Record.ExceptionCode;
  Fault.Kind = KindOf(Record.ExceptionCode);
  // For an x87 fault: the operation that raised it, not the waiting
  // instruction after it where the processor reported it.
  Fault.InstructionAddress =
      reinterpret_cast<std::uintptr_t>(Record.ExceptionAddress);
  // A bad access (a stack overflow is one) tells how and where: a write
  // when the first parameter is 1, else a read (or an instruction fetch).
  if ((Fault.Kind == FaultKind::AccessViolation ||
       Fault.Kind == FaultKind::StackOverflow) &&
      Record.NumberParameters >= 2) {
    Fault.Access = Record.ExceptionInformation[0] == 1 ? AccessKind::Write
                                                       : AccessKind::Read;
    Fault.DataAddress = Record.ExceptionInformation[1];
  }
  return Fault;
}

// Uses no x87 instruction before it has reset the unit, where an x87 fault
// would still be pending; an exception it leaves to others finds the unit
// as the system handed it over.
LONG CALLBACK OnException(EXCEPTION_POINTERS *Exception) {
  CONTEXT &Context = *Exception->ContextRecord;
  if (!InstalledHandler || !CanRaiseFrom(Context))
    return EXCEPTION_CONTINUE_SEARCH;
  const ProcessorFault Fault = DescribeFault(*Exception->ExceptionRecord);
  if (!ResumeAtFaultStub(Context, Fault))
    return EXCEPTION_CONTINUE_SEARCH;
  ResetFpuAndLoadControlWord();
  PendingFault = Fault;
  ResetSavedFpu(Context);
  return EXCEPTION_CONTINUE_EXECUTION;
}

} // namespace
} // namespace vexmor

extern "C" void VexmorRaisePendingFault() {
  using namespace vexmor;
  ResetFpuAndLoadControlWord();
  const ProcessorFault Fault = PendingFault;
  InstalledHandler(Fault);
  // The handler was to raise an exception and did not: the fault goes to
  // the system as unhandled, which the vectored handler leaves alone.
  ULONG_PTR Parameters[2] = {Fault.Access == AccessKind::Write,
                             Fault.DataAddress};
  RaiseException(Fault.Code, EXCEPTION_NONCONTINUABLE, 2, Parameters);
  ExitProcess(Fault.Code); // not reached: it cannot be continued
}

namespace vexmor {

bool InstallFaultHandler(FaultHandler Handler) {
  InstalledHandler = Handler;
  PrepareFaultStub();
  if (!Registration)
    Registration = AddVectoredExceptionHandler(1, OnException);
  return Registration != nullptr;
}

void RemoveFaultHandler() {
  if (Registration)
    RemoveVectoredExceptionHandler(Registration);
  Registration = nullptr;
  InstalledHandler = nullptr;
}

} // namespace vexmor
