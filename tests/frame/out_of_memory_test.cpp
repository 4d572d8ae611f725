//===- tests/frame/out_of_memory_test.cpp - The object made in advance ----===//

#include "frame/out_of_memory.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <limits>
#include <new>

namespace vexmor {
namespace {

TEST(OutOfMemoryTest, TheObjectMadeInAdvanceIsRaisedEveryTime) {
  // Until PrepareOutOfMemory runs there is no prepared object. After ReleaseOutOfMemory, a failed
  // allocation raises plain std::bad_alloc again.
  PrepareOutOfMemory();
  const EOutOfMemory *Prepared = PreparedOutOfMemory();
  ASSERT_NE(Prepared, nullptr);
  // Half the size_t range cannot be allocated, so operator new must fail.
  const std::size_t TooMuch = std::numeric_limits<std::size_t>::max() / 2;
  for (int Attempt = 0; Attempt < 2; ++Attempt) {
    try {
      static_cast<void>(::operator new(TooMuch));
      ADD_FAILURE() << "the allocation succeeded";
    } catch (const EOutOfMemory &Raised) {
      // Both attempts must catch the prepared object itself, not a fresh one or a copy.
      EXPECT_EQ(&Raised, Prepared);
      EXPECT_EQ(Raised.Message(), "Out of memory");
      EXPECT_NE(Raised.Address(), 0u);
    }
  }
  ReleaseOutOfMemory();
  EXPECT_EQ(PreparedOutOfMemory(), nullptr);
  try {
    static_cast<void>(::operator new(TooMuch));
  } catch (const EOutOfMemory &) {
    ADD_FAILURE() << "raised after its release";
  } catch (const std::bad_alloc &) {
  }
}

} // namespace
} // namespace vexmor
