//===- platform/win32/fault_stub_x86.cpp - The i386 fault stub ------------===//
//
// libgcc's DWARF unwinder walks the frames by their frame tables and minds
// no stack limits, so the stub moves to a stack of its own (the program's
// may have overflowed) and calls on from there. The unwinder passes the stub
// by its hand-written rules, back onto the program's stack and into the
// faulting code's frames.
//
//===----------------------------------------------------------------------===//

#include "platform/win32/fault_stub.h"

#include "platform/win32/unwind_lookup.h"
#include "x87/fpu_control.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

// Shared with the stub, under assembler names of their own.
extern "C" {
/// The faulting instruction's address plus one, pushed by the stub as the
/// return address of a call made by that instruction: the unwinder looks up
/// the byte before a return address.
std::uintptr_t
    VexmorFaultReturnAddress __asm__("vexmor_fault_return_address") = 0;
/// Where the stub starts the fault stack.
char *VexmorFaultStackTop __asm__("vexmor_fault_stack_top") = nullptr;
void VexmorFaultStub() __asm__("vexmor_fault_stub");
}

// The stub, entered in place of the faulting instruction with the faulting
// code's registers. It pushes the fake return address on the program's
// stack, moves to the fault stack, keeps the program's stack pointer there
// as the one word of its frame, and calls on. Its unwind rule: the frame's
// CFA is that word plus 4 (DW_CFA_def_cfa_expression: DW_OP_breg4 0,
// DW_OP_deref, DW_OP_plus_uconst 4), so the return address is the fake one
// at CFA - 4 and the caller's stack pointer the CFA, as for any call. The
// other registers are still the faulting code's.
__asm__(".text\n"
        ".globl vexmor_fault_stub\n"
        "vexmor_fault_stub:\n"
        ".cfi_startproc\n"
        "  pushl vexmor_fault_return_address\n"
        "  movl %esp, %eax\n"
        "  movl vexmor_fault_stack_top, %esp\n"
        "  pushl %eax\n"
        ".cfi_escape 0x0f, 0x05, 0x74, 0x00, 0x06, 0x23, 0x04\n"
        "  call vexmor_raise_pending_fault\n"
        "  ud2\n"
        ".cfi_endproc\n");

// The stack probe. A function whose frame is a page or more calls it from its
// prologue with the frame's size in EAX, and it touches every page of the
// new frame from the top down, so that the stack grows a page at a time past
// its guard page: an overflow of the stack shows there. The compiler's
// runtime has this routine without unwind rules, which leaves such a fault
// in no frame the unwinder knows, so the program brings its own, with them;
// the linker then takes this one. Unwinding from it reaches the function
// whose prologue called it, where that function's own rules apply.
//
// It stands on the tool chain's habits, each checked by a test that fails
// loudly: that GCC's i686 prologues call ___chkstk_ms by that name (were they
// to call another probe, or probe inline, this one would go unused and a stack
// overflow would again be lost: the Wine test of a stack overflow expects
// its report in __chkstk_ms), and that the linker takes the program's
// definition over the runtime library's, which it does for any symbol
// already defined when the library is searched
// (ToolchainTest.TheStackProbeHasUnwindRules reads the unwind table of the
// built program).
__asm__(".text\n"
        ".globl ___chkstk_ms\n"
        "___chkstk_ms:\n"
        ".cfi_startproc\n"
        "  pushl %ecx\n"
        ".cfi_adjust_cfa_offset 4\n"
        "  pushl %eax\n"
        ".cfi_adjust_cfa_offset 4\n"
        "  leal 12(%esp), %ecx\n" // the caller's stack pointer
        "1:\n"
        "  cmpl $0x1000, %eax\n"
        "  jb 2f\n"
        "  subl $0x1000, %ecx\n"
        "  orl $0, (%ecx)\n"
        "  subl $0x1000, %eax\n"
        "  jmp 1b\n"
        "2:\n"
        "  subl %eax, %ecx\n"
        "  orl $0, (%ecx)\n"
        "  popl %eax\n"
        ".cfi_adjust_cfa_offset -4\n"
        "  popl %ecx\n"
        ".cfi_adjust_cfa_offset -4\n"
        "  ret\n"
        ".cfi_endproc\n");

namespace vexmor {
namespace {

// Room for the unwinder, the system calls the fault mapping makes and the
// FaultHandler. Static, so installing allocates nothing.
constexpr std::size_t FaultStackSize = 256 * 1024;
alignas(16) char FaultStack[FaultStackSize];

bool IsOnFaultStack(std::uintptr_t StackPointer) {
  const auto Low = reinterpret_cast<std::uintptr_t>(FaultStack);
  return StackPointer >= Low && StackPointer - Low < FaultStackSize;
}

bool CanUnwindFrom(std::uintptr_t Instruction) {
  dwarf_eh_bases Bases;
  return _Unwind_Find_FDE(reinterpret_cast<void *>(Instruction), &Bases) !=
         nullptr;
}

void StoreWord(BYTE *At, std::uint16_t Word) {
  std::memcpy(At, &Word, sizeof Word);
}

} // namespace

void PrepareFaultStub() {
  // Below the top so that the stack is 16-byte aligned at the stub's call,
  // after it has pushed one word.
  VexmorFaultStackTop = FaultStack + FaultStackSize - 12;
}

// A fault while the fault stack is in use is one inside the FaultHandler.
bool CanRaiseFrom(const CONTEXT &Context) {
  return !IsOnFaultStack(Context.Esp) && CanUnwindFrom(Context.Eip);
}

bool ResumeAtFaultStub(CONTEXT &Context, const ProcessorFault &) {
  VexmorFaultReturnAddress = Context.Eip + 1;
  Context.Eip = reinterpret_cast<DWORD>(&VexmorFaultStub);
  return true;
}

void ResetSavedFpu(CONTEXT &Context) {
  if ((Context.ContextFlags & CONTEXT_FLOATING_POINT) ==
      CONTEXT_FLOATING_POINT) {
    Context.FloatSave.ControlWord = FpuControlWord;
    Context.FloatSave.StatusWord = 0;
    Context.FloatSave.TagWord = 0xFFFF;
  }
  if ((Context.ContextFlags & CONTEXT_EXTENDED_REGISTERS) ==
      CONTEXT_EXTENDED_REGISTERS) {
    // FXSAVE layout: control word, status word, abridged tag byte (a bit
    // per register, set when in use).
    StoreWord(Context.ExtendedRegisters + 0, FpuControlWord);
    StoreWord(Context.ExtendedRegisters + 2, 0);
    Context.ExtendedRegisters[4] = 0;
  }
}

} // namespace vexmor
