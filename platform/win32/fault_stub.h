//===- platform/win32/fault_stub.h - From the fault to its stub -*- C++ -*-===//
//
// The part of the Windows fault path that the processor mode decides. The
// vectored handler (processor_fault.cpp) describes a fault; these send the
// faulting thread on to a stub that raises it, built so that the unwinder
// passes back through the stub to the faulting instruction's frame, as if
// that instruction had called the stub.
//
//  - i386 (fault_stub_x86.cpp): libgcc unwinds by DWARF frame tables, which
//    care for no stack limits, so the stub runs on a stack of its own.
//  - x86-64 (fault_stub_x86_64.cpp): the system unwinds, by the tables in
//    .pdata and .xdata, and takes only frames within the thread's stack, in
//    order. So the stub runs on the program's own stack, below the faulting
//    frame, and hands the unwinder that frame through a machine frame.
//
// Each side also brings the stack probe with its unwind rules, and resets
// the x87 image of its own CONTEXT.
//
//===----------------------------------------------------------------------===//

#ifndef VEXMOR_PLATFORM_WIN32_FAULT_STUB_H
#define VEXMOR_PLATFORM_WIN32_FAULT_STUB_H

#include "platform/processor_fault.h"

#include <windows.h>

namespace vexmor {

/// Makes the stub ready for the faults to come; called on installing the
/// handler.
void PrepareFaultStub();

/// Whether a fault with these registers can be raised: the unwinder can
/// start from its instruction (the program's own code, not the system's,
/// whose DLLs handle their own faults), and it is not a fault inside the
/// raising of an earlier one.
bool CanRaiseFrom(const CONTEXT &Context);

/// Sends the thread on to the stub when it continues. False, with Context
/// unchanged, when there is no room for the stub to run.
bool ResumeAtFaultStub(CONTEXT &Context, const ProcessorFault &Fault);

/// Makes the x87 state the thread resumes with that of a reset unit that
/// holds FpuControlWord: no pending exception, every register empty.
void ResetSavedFpu(CONTEXT &Context);

} // namespace vexmor

/// The stub's call: raises the pending fault through the installed
/// FaultHandler.
extern "C" [[noreturn]] void
VexmorRaisePendingFault() __asm__("vexmor_raise_pending_fault");

#endif // VEXMOR_PLATFORM_WIN32_FAULT_STUB_H
