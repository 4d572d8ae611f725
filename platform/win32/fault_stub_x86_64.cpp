//===- platform/win32/fault_stub_x86_64.cpp - The x86-64 fault stub -------===//
//
// On x86-64 a C++ exception is raised as a structured exception, and the
// system walks the frames by the tables in .pdata and .xdata. It takes a
// frame only within the thread's stack, and in order, so the stub cannot
// move to a stack of its own: it runs on the program's stack, below the
// faulting frame. It pushes a machine frame there (the frame an interrupt
// pushes: RIP, CS, RFLAGS, RSP, SS), and its unwind codes say so
// (UWOP_PUSH_MACHFRAME): the unwinder takes RIP and RSP from it, back to
// the faulting code's frame, whose other registers are still those of the
// fault. The RIP it holds is the faulting instruction's address plus one,
// as the return address of a call that instruction made: GCC's personality
// looks up the byte before it.
//
// A stack overflow leaves the stub no room where the fault happened: the
// system keeps about a page below the guard for its own dispatch, and the
// raising needs several. So the handler first unwinds, on paper, as many of
// the faulting code's frames as free StubRoom above the end of the stack,
// and the stub starts from the frame it reaches, as if the fault had come
// at its call. The frames passed over are not unwound: their cleanups do
// not run. The report still names the faulting instruction.
//
//===----------------------------------------------------------------------===//

#include "platform/win32/fault_stub.h"

#include "x87/fpu_control.h"

#include <cstddef>
#include <cstdint>

// Shared with the stub, under assembler names of their own.
extern "C" {
/// The RIP of the stub's machine frame.
std::uintptr_t
    VexmorFaultResumeAddress __asm__("vexmor_fault_resume_address") = 0;
void VexmorFaultStub() __asm__("vexmor_fault_stub");
}

// The stub, entered with the faulting code's registers and stack pointer. It
// may use RAX: a register that a call may change holds nothing the faulting
// code's cleanups can rely on. The machine frame goes on a 16-byte
// boundary, and below it the home space of the call, so that the stack is
// aligned there. Its prologue is everything up to the call; nothing in it
// can fault once the handler has made room.
__asm__(".text\n"
        ".globl vexmor_fault_stub\n"
        ".def vexmor_fault_stub; .scl 2; .type 32; .endef\n"
        ".seh_proc vexmor_fault_stub\n"
        "vexmor_fault_stub:\n"
        "  movq %rsp, %rax\n"
        "  andq $-16, %rsp\n"
        "  pushq $0\n"   // SS
        "  pushq %rax\n" // RSP
        "  pushq $0\n"   // RFLAGS
        "  pushq $0\n"   // CS
        "  pushq vexmor_fault_resume_address(%rip)\n"
        "  .seh_pushframe\n"
        "  subq $40, %rsp\n"
        "  .seh_stackalloc 40\n"
        "  .seh_endprologue\n"
        "  call vexmor_raise_pending_fault\n"
        "  ud2\n"
        "  .seh_endproc\n");

// The stack probe, called from the prologue of a function whose frame is a
// page or more with the frame's size in RAX; it touches every page of the
// new frame from the top down, so that an overflow of the stack shows. The
// compiler's runtime has this routine without unwind codes, so that the
// system would take a fault in it for one in a leaf function and unwind to
// the wrong place; the program brings its own, and the linker takes it over
// the runtime library's. ToolchainTest.TheStackProbeHasUnwindRules checks
// that the built program's probe has these codes.
__asm__(".text\n"
        ".globl ___chkstk_ms\n"
        ".def ___chkstk_ms; .scl 2; .type 32; .endef\n"
        ".seh_proc ___chkstk_ms\n"
        "___chkstk_ms:\n"
        "  pushq %rcx\n"
        "  .seh_pushreg %rcx\n"
        "  pushq %rax\n"
        "  .seh_pushreg %rax\n"
        "  .seh_endprologue\n"
        "  leaq 24(%rsp), %rcx\n" // the caller's stack pointer
        "1:\n"
        "  cmpq $0x1000, %rax\n"
        "  jb 2f\n"
        "  subq $0x1000, %rcx\n"
        "  orq $0, (%rcx)\n"
        "  subq $0x1000, %rax\n"
        "  jmp 1b\n"
        "2:\n"
        "  subq %rax, %rcx\n"
        "  orq $0, (%rcx)\n"
        "  popq %rax\n"
        "  popq %rcx\n"
        "  ret\n"
        "  .seh_endproc\n");

namespace vexmor {
namespace {

/// Stack the raising needs below the stub: the system's dispatch of the
/// C++ exception (a few context records), the unwinder and the
/// FaultHandler.
constexpr std::uintptr_t StubRoom = std::uintptr_t{64} * 1024;

/// Set once a fault has been sent to the stub: a fault after it is one
/// inside the raising, or inside the report of the first failure, and goes
/// to the system instead of starting over.
bool Raising = false;

bool IsProgramCode(std::uintptr_t Instruction) {
  MEMORY_BASIC_INFORMATION Region;
  return VirtualQuery(reinterpret_cast<LPCVOID>(Instruction), &Region,
                      sizeof Region) == sizeof Region &&
         Region.AllocationBase == GetModuleHandleW(nullptr);
}

/// Unwinds Context by one frame, by the program's tables; false when it
/// leaves the program's code.
bool UnwindOneFrame(CONTEXT &Context) {
  if (!IsProgramCode(Context.Rip))
    return false;
  DWORD64 ImageBase = 0;
  if (PRUNTIME_FUNCTION Function =
          RtlLookupFunctionEntry(Context.Rip, &ImageBase, nullptr)) {
    PVOID HandlerData = nullptr;
    DWORD64 EstablisherFrame = 0;
    RtlVirtualUnwind(UNW_FLAG_NHANDLER, ImageBase, Context.Rip, Function,
                     &Context, &HandlerData, &EstablisherFrame, nullptr);
  } else {
    // A leaf function: its return address is on top of the stack.
    Context.Rip = *reinterpret_cast<const DWORD64 *>(Context.Rsp);
    Context.Rsp += sizeof(DWORD64);
  }
  return true;
}

} // namespace

void PrepareFaultStub() { Raising = false; }

bool CanRaiseFrom(const CONTEXT &Context) {
  return !Raising && IsProgramCode(Context.Rip);
}

bool ResumeAtFaultStub(CONTEXT &Context, const ProcessorFault &Fault) {
  CONTEXT Resumed = Context;
  std::uintptr_t ResumeAddress = Resumed.Rip + 1;
  if (Fault.Kind == FaultKind::StackOverflow) {
    // The end of the stack: the address the overflow touched, else the
    // bottom of the stack's reservation.
    std::uintptr_t End = Fault.DataAddress;
    if (End == 0 || End == UINTPTR_MAX) {
      MEMORY_BASIC_INFORMATION Stack;
      if (VirtualQuery(reinterpret_cast<LPCVOID>(Resumed.Rsp), &Stack,
                       sizeof Stack) != sizeof Stack)
        return false;
      End = reinterpret_cast<std::uintptr_t>(Stack.AllocationBase);
    }
    bool Unwound = false;
    while (Resumed.Rsp < End + StubRoom) {
      if (!UnwindOneFrame(Resumed))
        return false;
      Unwound = true;
    }
    // A return address: the byte before it is the call's.
    if (Unwound)
      ResumeAddress = Resumed.Rip;
  }
  VexmorFaultResumeAddress = ResumeAddress;
  Resumed.Rip = reinterpret_cast<DWORD64>(&VexmorFaultStub);
  Context = Resumed;
  Raising = true;
  return true;
}

void ResetSavedFpu(CONTEXT &Context) {
  if ((Context.ContextFlags & CONTEXT_FLOATING_POINT) != CONTEXT_FLOATING_POINT)
    return;
  // FXSAVE layout: control word, status word, abridged tag byte (a bit per
  // register, set when in use).
  Context.FltSave.ControlWord = FpuControlWord;
  Context.FltSave.StatusWord = 0;
  Context.FltSave.TagWord = 0;
}

} // namespace vexmor
