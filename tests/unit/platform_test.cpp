// The platform layer's own promises that the callers rely on: fault injection reaches
// every pool and service, and the counters see leaks.
#include <gtest/gtest.h>

#include "platform/faults.h"
#include "platform/platform.h"

namespace {

// Sets faults in the state shared through Faults(), calls the platform layer and checks the
// returned pointers, the file handle and the live counts. That state outlasts a test, so the
// fixture resets it on both sides; a limit left set could fail allocations elsewhere.
class PlatformTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::ResetFaults(); }
  void TearDown() override { platform::ResetFaults(); }
};

TEST_F(PlatformTest, AllocationAboveLimitFailsInEveryPool) {
  platform::Faults().failAllocAbove = 4096;
  EXPECT_EQ(platform::AllocLocal(4097), nullptr);
  EXPECT_EQ(platform::AllocGlobal(4097), nullptr);
  EXPECT_EQ(platform::AllocHeap(4097), nullptr);
  // The limit is inclusive: 4096 bytes succeed where 4097 failed. A request for 0 bytes must still
  // yield a non-null block that counts as live.
  void* a = platform::AllocLocal(4096);
  void* b = platform::AllocGlobal(1);
  void* c = platform::AllocHeap(0);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  ASSERT_NE(c, nullptr);
  // Six requests were made, but the three refused ones must not be counted.
  EXPECT_EQ(platform::Counters().liveBlocks, 3);
  platform::FreeLocal(a);
  platform::FreeGlobal(b);
  platform::FreeHeap(c);
  EXPECT_EQ(platform::Counters().liveBlocks, 0);
}

TEST_F(PlatformTest, NumberedAllocationFailsOnce) {
  // Counting starts at one, so the second call fails and the third succeeds again.
  platform::Faults().failAllocNumber = 2;
  void* first = platform::AllocHeap(8);
  void* second = platform::AllocHeap(8);
  void* third = platform::AllocHeap(8);
  EXPECT_NE(first, nullptr);
  EXPECT_EQ(second, nullptr);
  EXPECT_NE(third, nullptr);
  platform::FreeHeap(first);
  platform::FreeHeap(third);
}

TEST_F(PlatformTest, CharacterSteppingStopsAtTheEnds) {
  const char text[] = "ab";
  EXPECT_EQ(platform::NextChar(text), text + 1);
  // text + 2 is the terminating zero, where stepping forward must stay put.
  EXPECT_EQ(platform::NextChar(text + 2), text + 2);
  EXPECT_EQ(platform::PrevChar(text, text + 2), text + 1);
  EXPECT_EQ(platform::PrevChar(text, text), text);
}

TEST_F(PlatformTest, OpenFailureIsInjectedByName) {
  platform::Faults().failOpenContaining = "no-such-volume";
  EXPECT_EQ(platform::OpenForReading("x\\no-such-volume.q"), platform::kFileError);
  // A refused open must leave the count unchanged.
  EXPECT_EQ(platform::Counters().openFiles, 0);
}

}  // namespace
