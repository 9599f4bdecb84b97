#include "layoutAhead.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "fatalCatch.h"
#include "gaussLayout.h"
#include "macroClass.h"
#include "modelSetFixture.h"
#include "stateScorer.h"
#include "workerPool.h"

namespace tulim {
namespace {

// Every block of two layouts of one set holds the same values.
void expectSameLayout(const macroClass& set, const gaussLayout& a, const gaussLayout& b) {
  ASSERT_EQ(a.modelNum(), b.modelNum());
  const hmmSet& mmf = set.MMF();
  for (int m = 0; m < a.modelNum(); m++)
    for (int q = 0; q < MAX_STATE_NUM; q++)
      for (int s = 0; s < MAX_STREAM_NUM; s++) {
        const gaussBlock& x = a.block(m, q, s);
        const gaussBlock& y = b.block(m, q, s);
        ASSERT_EQ(x.mixtureNum, y.mixtureNum) << m << " " << q << " " << s;
        ASSERT_EQ(x.pad, y.pad);
        if (x.pad == 0) continue;
        const size_t values = static_cast<size_t>(x.pad) * static_cast<size_t>(2 + 2 * mmf.streamWidth[s]);
        EXPECT_EQ(std::memcmp(x.data, y.data, values * sizeof(float)), 0) << m << " " << q << " " << s;
      }
}

// The layout made ahead is the one layoutPrepare makes, while the caller looks models up
// meanwhile (which the thread sanitizer build checks for races), and the set itself is left as
// it was: the layout is a value the caller takes, not a change to the set.
TEST(LayoutAhead, MakesTheLayoutOfLayoutPrepareAndLeavesTheSetAsItWas) {
  macroClass set;
  test::randomModelSet(set, 6, 29);
  const std::shared_ptr<const gaussLayout> before = set.gaussianLayout();
  set.MMFEdit();
  ASSERT_FALSE(set.laidOut());
  const uint64_t generation = set.generation();
  bool found = true;
  std::shared_ptr<const gaussLayout> made;
  {
    layoutAhead ahead(set);
    for (int k = 0; k < 200; k++) found = found && set.findModelIndex("m" + std::to_string(k % 6)) >= 0;
    made = ahead.wait();
  }
  EXPECT_TRUE(found);
  ASSERT_TRUE(made);
  expectSameLayout(set, *before, *made);
  EXPECT_EQ(made->generation(), generation);
  EXPECT_EQ(set.generation(), generation);
  EXPECT_FALSE(set.laidOut());
  // A scorer takes it for the set as it stands, and refuses it once the set has changed.
  stateScorer scorer(set, made, 6, workerPool::shared());
  set.MMFEdit();
  EXPECT_THAT(test::expectFatal([&] { stateScorer stale(set, made, 6, workerPool::shared()); }),
              ::testing::HasSubstr("changed after it was laid out for scoring"));
}

// A caller that fails before it waits (its net or its features) leaves no thread behind: the
// destructor waits for it.
TEST(LayoutAhead, ACallerThatNeverWaitsLeavesNothingRunning) {
  macroClass set;
  test::randomModelSet(set, 4, 41);
  try {
    layoutAhead ahead(set);
    throw 1;
  } catch (int) {
  }
  EXPECT_TRUE(set.laidOut());
}

}  // namespace
}  // namespace tulim
