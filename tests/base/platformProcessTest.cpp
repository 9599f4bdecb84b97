#include "platform/platformProcess.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "childProcess.h"

using namespace tulim;
using namespace tulim::test;

namespace {

int g_prepared = 0;
int g_inParent = 0;
int g_inChild = 0;

}  // namespace

// prepare runs before the fork, so the child sees it done; then each side runs its own handler
// and only that one. Handlers stay for the life of the process: added once, counted by steps.
TEST(ForkHandlers, PrepareRunsBeforeTheForkAndEachSideRunsItsOwn) {
  static const bool added = forkHandlersAdd([] { ++g_prepared; }, [] { ++g_inParent; }, [] { ++g_inChild; });
  ASSERT_TRUE(added);
  const int prepared = g_prepared, inParent = g_inParent, inChild = g_inChild;
  const programResult r = childCall([=] {
    _exit(g_prepared == prepared + 1 && g_inParent == inParent && g_inChild == inChild + 1 ? 0 : 3);
  });
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(g_prepared, prepared + 1);
  EXPECT_EQ(g_inParent, inParent + 1);
  EXPECT_EQ(g_inChild, inChild);
}
