//===- tests/frame/fault_mapping_test.cpp - Faults to failure classes -----===//

#include "frame/fault_mapping.h"
#include "frame/process_frame.h"

#include "shared/exceptions.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <exception>
#include <limits>
#include <new>
#include <regex>
#include <string>

namespace vexmor {
namespace {

// Captures whatever RaiseFault throws as an exception_ptr and returns null when nothing is thrown.
std::exception_ptr Raised(const ProcessorFault &Fault) {
  try {
    RaiseFault(Fault);
  } catch (...) {
    return std::current_exception();
  }
  return nullptr;
}

// Some kinds share a class. An inexact result reports as EInvalidOp and a denormal operand as
// EUnderflow. Float and integer division by zero both give runtime error 200.
TEST(FaultMappingTest, EachKindBecomesItsClassWithItsMessage) {
  const struct {
    FaultKind Kind;
    const char *ClassName;
    const char *Message;
    std::uint32_t RuntimeError;
  } Cases[] = {
      {FaultKind::FloatDivideByZero, "EZeroDivide",
       "Floating point division by zero", 200},
      {FaultKind::FloatInvalidOperation, "EInvalidOp",
       "Invalid floating point operation", 207},
      {FaultKind::FloatInexactResult, "EInvalidOp",
       "Invalid floating point operation", 207},
      {FaultKind::FloatOverflow, "EOverflow", "Floating point overflow", 205},
      {FaultKind::FloatUnderflow, "EUnderflow", "Floating point underflow",
       206},
      {FaultKind::FloatDenormalOperand, "EUnderflow",
       "Floating point underflow", 206},
      {FaultKind::ArrayBoundsExceeded, "ERangeError", "Range check error", 201},
      {FaultKind::IntDivideByZero, "EDivByZero", "Division by zero", 200},
      {FaultKind::IntOverflow, "EIntOverflow", "Integer overflow", 215},
      {FaultKind::PrivilegedInstruction, "EPrivilege", "Privileged instruction",
       218},
      {FaultKind::StackOverflow, "EStackOverflow", "Stack overflow", 202},
      {FaultKind::ControlC, "EControlC", "Control-C hit", 217},
      {FaultKind::Other, "EExternalException", "External exception C000001D",
       255},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.ClassName);
    ProcessorFault Fault;
    Fault.Kind = Case.Kind;
    Fault.InstructionAddress = 0x1234;
    // Every case sets the same code, but only the Other row shows it, in its message as eight hex
    // digits: "External exception C000001D".
    Fault.Code = 0xC000001D;
    const std::exception_ptr Failure = Raised(Fault);
    try {
      // Rethrowing lets the test inspect the object as an EExternal; any other type is recorded as
      // a failure.
      std::rethrow_exception(Failure);
    } catch (const EExternal &External) {
      EXPECT_STREQ(External.ClassName(), Case.ClassName);
      EXPECT_EQ(External.Message(), Case.Message);
      EXPECT_EQ(External.Address(), 0x1234u);
      EXPECT_EQ(External.Record.Kind, Case.Kind);
      EXPECT_EQ(External.Record.Code, 0xC000001Du);
    } catch (...) {
      ADD_FAILURE() << "not an EExternal";
    }
    // The same exception_ptr must also classify to the row's runtime error number.
    EXPECT_EQ(ClassifyFailure(Failure).RuntimeErrorNumber, Case.RuntimeError);
  }
}

TEST(FaultMappingTest, TheMathAndIntegerClassesSitUnderTheirBases) {
  ProcessorFault Fault;
  Fault.Kind = FaultKind::FloatOverflow;
  // EXPECT_THROW with a base class passes only if the raised class derives from EMathError, and
  // likewise from EIntError below.
  EXPECT_THROW(RaiseFault(Fault), EMathError);
  Fault.Kind = FaultKind::IntOverflow;
  EXPECT_THROW(RaiseFault(Fault), EIntError);
}

// Not inlining the function gives it a real address inside this test's executable, so a fault at
// that address lies in the module the regex names 'frame_test'.
[[gnu::noinline]] void SomeCodeOfThisProgram() { __asm__ volatile(""); }

TEST(FaultMappingTest, AnAccessViolationNamesTheModuleWhenThereIsOne) {
  ProcessorFault Fault;
  Fault.Kind = FaultKind::AccessViolation;
  Fault.InstructionAddress =
      reinterpret_cast<std::uintptr_t>(&SomeCodeOfThisProgram);
  Fault.DataAddress = 0x10;
  Fault.Access = AccessKind::Write;
  try {
    RaiseFault(Fault);
  } catch (const EAccessViolation &Violation) {
    // The instruction address varies from run to run, so it is matched as 8 to 16 uppercase hex
    // digits. The data address 0x10 prints as 00000010.
    EXPECT_TRUE(std::regex_match(
        Violation.Message(),
        std::regex("Access violation at address [0-9A-F]{8,16} in module "
                   "'frame_test'\\. Write of address 00000010")))
        << Violation.Message();
  }
  // With instruction address 0 the message drops the " in module" part entirely.
  Fault.InstructionAddress = 0;
  Fault.Access = AccessKind::Read;
  Fault.DataAddress = 0;
  try {
    RaiseFault(Fault);
  } catch (const EAccessViolation &Violation) {
    EXPECT_EQ(Violation.Message(),
              "Access violation at address 00000000. Read of address 00000000");
  }
}

TEST(FaultMappingTest, EveryKindRaisesTheClassAndNumberOfItsRow) {
  // The table holds one row for each kind: fault_mapping.h asserts it.
  for (const FaultKindRow &Row : FaultKindTable) {
    SCOPED_TRACE(static_cast<int>(Row.Kind));
    ProcessorFault Fault;
    Fault.Kind = Row.Kind;
    const std::exception_ptr Failure = Raised(Fault);
    const ClassifiedFailure Classified = ClassifyFailure(Failure);
    // ASSERT ends the test here because Known is dereferenced on the next line.
    ASSERT_NE(Classified.Known, nullptr);
    EXPECT_STREQ(Classified.Known->ClassName(), Row.ClassName);
    EXPECT_EQ(Classified.RuntimeErrorNumber, Row.RuntimeErrorNumber);
  }
}

} // namespace
} // namespace vexmor
