//===- tests/frame/process_frame_test.cpp - A failure, to the frame -------===//

#include "frame/process_frame.h"
#include "shared/exceptions.h"

#include <gtest/gtest.h>

#include <exception>
#include <new>

namespace vexmor {
namespace {

// A fault's exception yields Fault and its address. The program's own classes yield Known and
// their own address. Every object, including foreign types, yields a runtime error number.
TEST(ClassifyFailureTest, FindsWhatTheFrameNeedsOfEachKindOfObject) {
  ProcessorFault Fault;
  Fault.Kind = FaultKind::IntDivideByZero;
  Fault.InstructionAddress = 0x4321;
  // The EDivByZero is built directly from a fault record rather than raised through RaiseFault.
  const std::exception_ptr External =
      std::make_exception_ptr(EDivByZero("Division by zero", Fault));
  const ClassifiedFailure OfFault = ClassifyFailure(External);
  ASSERT_NE(OfFault.Fault, nullptr);
  EXPECT_EQ(OfFault.Fault->Kind, FaultKind::IntDivideByZero);
  EXPECT_EQ(OfFault.Address, 0x4321u);
  EXPECT_EQ(OfFault.RuntimeErrorNumber, 200u);

  // The exception_ptrs stay alive: what is found points into their objects.
  const std::exception_ptr IoError =
      std::make_exception_ptr(EInOutError(105, "I/O error 105", 0x99));
  const ClassifiedFailure OfIoError = ClassifyFailure(IoError);
  ASSERT_NE(OfIoError.Known, nullptr);
  EXPECT_STREQ(OfIoError.Known->ClassName(), "EInOutError");
  EXPECT_EQ(OfIoError.Known->Message(), "I/O error 105");
  EXPECT_EQ(OfIoError.Fault, nullptr);
  EXPECT_EQ(OfIoError.Address, 0x99u);
  // The I/O code 105 is not the runtime error number; EInOutError maps to 217.
  EXPECT_EQ(OfIoError.RuntimeErrorNumber, 217u);

  const std::exception_ptr OutOfMemory =
      std::make_exception_ptr(EOutOfMemory("Out of memory", 0x77));
  const ClassifiedFailure OfOutOfMemory = ClassifyFailure(OutOfMemory);
  ASSERT_NE(OfOutOfMemory.Known, nullptr);
  EXPECT_STREQ(OfOutOfMemory.Known->ClassName(), "EOutOfMemory");
  EXPECT_EQ(OfOutOfMemory.Address, 0x77u);
  EXPECT_EQ(OfOutOfMemory.RuntimeErrorNumber, 203u);

  const ClassifiedFailure OfBadAlloc =
      ClassifyFailure(std::make_exception_ptr(std::bad_alloc()));
  // std::bad_alloc has no known object and no address, yet it maps to 203 just like EOutOfMemory.
  EXPECT_EQ(OfBadAlloc.Known, nullptr);
  EXPECT_EQ(OfBadAlloc.Address, 0u);
  EXPECT_EQ(OfBadAlloc.RuntimeErrorNumber, 203u);

  // A thrown int matches nothing, so every field is empty and the number falls back to 217.
  const ClassifiedFailure OfOther = ClassifyFailure(std::make_exception_ptr(7));
  EXPECT_EQ(OfOther.Known, nullptr);
  EXPECT_EQ(OfOther.Fault, nullptr);
  EXPECT_EQ(OfOther.Address, 0u);
  EXPECT_EQ(OfOther.RuntimeErrorNumber, 217u);
}

} // namespace
} // namespace vexmor
