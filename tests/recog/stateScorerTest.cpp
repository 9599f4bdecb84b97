#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <thread>
#include <vector>

#include "exactSearch.h"
#include "fatalCatch.h"
#include "macroClass.h"
#include "mixtureSum.h"
#include "modelSetFixture.h"
#include "scoreBlock.h"
#include "stateScorer.h"
#include "tuning.h"
#include "workerPool.h"

using namespace tulim;
using ::testing::HasSubstr;

namespace {

std::vector<float> randomFrames(int frameNum, unsigned seed) {
  std::mt19937 gen(seed);
  std::normal_distribution<float> normal(0.0f, 1.5f);
  std::vector<float> x(static_cast<size_t>(test::FIXTURE_VECTOR_SIZE) * static_cast<size_t>(frameNum));
  for (float& value : x) value = normal(gen);
  return x;
}

// A random set of models whose streams take every mixture count in turn, laid out.
void everyMixtureCount(macroClass& set, int modelNum, unsigned seed) {
  test::randomModelSet(set, modelNum, seed);
  hmmSet& models = set.MMFEdit();
  int count = 1;
  for (hmmModel& model : models.model)
    for (int q = 0; q < model.stateNum - 2; q++)
      for (int s = 0; s < models.streamNum; s++) {
        model.state[q].stream[s].mixtureNum = count;
        count = count % MAX_MIXTURE_NUM + 1;
      }
  set.layoutPrepare();
}

}  // namespace

// Every build of the kernels this processor runs gives the plain build's numbers: every
// mixture count, so that each row layout of the widest kernels (one to four rows, paired or
// alone) is scored, on frames near and far from the means, so that the sums spread from ties
// to far beyond the cut-off; and the spans over them.
TEST(StateScorer, EveryKernelBuildGivesThePlainNumbers) {
  macroClass set;
  everyMixtureCount(set, 11, 41);
  std::mt19937 gen(47);
  std::normal_distribution<float> normal(0.0f, 1.0f);
  std::uniform_real_distribution<float> scale(0.01f, 30.0f);
  const int frameNum = 60, dim = test::FIXTURE_VECTOR_SIZE;
  std::vector<float> x(static_cast<size_t>(dim) * frameNum);
  for (int t = 0; t < frameNum; t++) {
    const float s = scale(gen);
    for (int k = 0; k < dim; k++) x[static_cast<size_t>(t * dim + k)] = s * normal(gen);
  }
  stateScorer plain(set, 11, workerPool::shared(), kernelBuild::plain);
  plain.streamsCheck(dim);
  const std::vector<kernelBuild> builds = kernelBuildsRunnable();
  ASSERT_EQ(builds.front(), kernelBuild::plain);
  for (const kernelBuild build : builds) {
    SCOPED_TRACE(kernelBuildName(build));
    stateScorer scorer(set, 11, workerPool::shared(), build);
    scorer.streamsCheck(dim);
    for (int t = 0; t < frameNum; t++)
      for (int model = 0; model < 11; model++)
        for (int state = 0; state < MAX_STATE_NUM; state++) {
          const float* frame = x.data() + static_cast<size_t>(t) * dim;
          const float expected = plain.stateScore(frame, model, state);
          ASSERT_EQ(scorer.stateScore(frame, model, state), expected) << t << " " << model << " " << state;
          ASSERT_EQ(expected, test::plainStateScore(frame, set, model, state)) << t << " " << model << " " << state;
        }
    for (int model = 0; model < 11; model++)
      EXPECT_EQ(scorer.modelProb(x.data(), dim, 3, 50, model), plain.modelProb(x.data(), dim, 3, 50, model)) << model;
  }
}

// The block kernels score a state on many frames at once, a frame to each lane: every mixture
// count (each group of eight, whole or partly padding), frame counts that fill a vector, fall
// short of one or run into the next, and frames whose sums spread from ties to far beyond the
// cut-off, or that are not finite: the plain kernel's numbers on every frame, from the block
// and the frame kernels of every build the processor runs.
TEST(StateScorer, KernelsOfEveryBuildGiveThePlainNumbersOnEveryFrame) {
  macroClass set;
  everyMixtureCount(set, 11, 53);
  const hmmSet& models = set.MMF();
  const int dim = test::FIXTURE_VECTOR_SIZE;
  std::mt19937 gen(59);
  std::normal_distribution<float> normal(0.0f, 1.0f);
  std::uniform_real_distribution<float> scale(0.01f, 30.0f);
  const int frameNum = 80;
  std::vector<float> x(static_cast<size_t>(dim) * frameNum);
  for (int t = 0; t < frameNum; t++) {
    const float s = scale(gen);
    for (int k = 0; k < dim; k++) x[static_cast<size_t>(t * dim + k)] = s * normal(gen);
  }
  // Far from every mean, and not finite: these go to the chain.
  x[static_cast<size_t>(40 * dim + 3)] = 1e20f;
  x[static_cast<size_t>(41 * dim + 20)] = std::nanf("");
  x[static_cast<size_t>(42 * dim + 30)] = HUGE_VALF;
  x[static_cast<size_t>(43 * dim)] = -HUGE_VALF;
  const gaussLayout& layout = *set.gaussianLayout();
  int offset[MAX_STREAM_NUM], width[MAX_STREAM_NUM];
  for (int s = 0, at = 0; s < models.streamNum; at += models.streamWidth[s], s++) {
    offset[s] = at;
    width[s] = models.streamWidth[s];
  }
  auto frameScore = [&](stateKernel kernel, int model, int state, int t) {
    float sum[MAX_STREAM_NUM];
    kernel(x.data() + static_cast<size_t>(t) * dim, &layout.block(model, state, 0), offset, width, models.streamNum,
           sum);
    float p = 0.0f;
    for (int s = 0; s < models.streamNum; s++) p += sum[s];
    return p;
  };
  const stateKernel plain = stateKernelOf(kernelBuild::plain);
  const struct {
    int first, count;
  } blocks[] = {{0, 1}, {1, 2}, {3, 7}, {0, 8}, {8, 9}, {17, 15}, {32, 16}, {38, 17}, {40, 4}, {47, 33}};
  int nonFinite = 0;
  for (const kernelBuild build : kernelBuildsRunnable()) {
    const char* name = kernelBuildName(build);
    const stateBlockKernel blockKernel = stateBlockKernelOf(build);
    const stateKernel frameKernel = stateKernelOf(build);
    for (const auto& b : blocks)
      for (int model = 0; model < 11; model++)
        for (int state = 0; state < MAX_STATE_NUM; state++) {
          std::vector<float> out(static_cast<size_t>(b.count) + 1, 12345.0f);
          blockKernel(x.data() + static_cast<size_t>(b.first) * dim, dim, b.count, &layout.block(model, state, 0),
                      offset, width, models.streamNum, out.data());
          for (int f = 0; f < b.count; f++) {
            const int t = b.first + f;
            const float expected = frameScore(plain, model, state, t);
            for (const float got : {out[static_cast<size_t>(f)], frameScore(frameKernel, model, state, t)}) {
              if (std::isnan(expected)) {
                ASSERT_TRUE(std::isnan(got)) << name << " " << t << " " << model << " " << state;
                nonFinite++;
              } else {
                ASSERT_EQ(got, expected) << name << " " << t << " " << model << " " << state;
                nonFinite += !std::isfinite(expected);
              }
            }
          }
          ASSERT_EQ(out[static_cast<size_t>(b.count)], 12345.0f) << "written past the block";
        }
  }
  EXPECT_GT(nonFinite, 0);
}

// A set changed after it was laid out is refused, by a scorer made before the change and by one
// made after it, until it is laid out again: it is never scored with the layout of its old
// numbers.
TEST(StateScorer, RefusesASetChangedAfterItWasLaidOut) {
  const int dim = test::FIXTURE_VECTOR_SIZE;
  macroClass set;
  test::randomModelSet(set, 2, 41);
  const std::vector<float> x = randomFrames(4, 43);
  stateScorer before(set, 2, workerPool::shared());
  const float old = before.modelProb(x.data(), dim, 0, 3, 1);

  // Every mean of one state's first stream moves: its score must move with them.
  for (hmmMixture* mix = &set.MMFEdit().model[1].state[0].stream[0].mixture[0], *end = mix + 32; mix < end; ++mix)
    for (float& mean : mix->mean) mean += 2.0f;
  const char* const scorerTook = "changed after this scorer took its scoring layout";
  EXPECT_THAT(test::expectFatal([&] { before.modelProb(x.data(), dim, 0, 3, 1); }), HasSubstr(scorerTook));
  std::vector<float> out;
  EXPECT_THAT(test::expectFatal([&] { before.modelProbs(x.data(), dim, {{0, 3, 1}}, out); }), HasSubstr(scorerTook));
  // streamsCheck opens every search.
  EXPECT_THAT(test::expectFatal([&] { before.streamsCheck(dim); }), HasSubstr(scorerTook));
  EXPECT_THAT(test::expectFatal([&] { stateScorer after(set, 2, workerPool::shared()); }),
              HasSubstr("changed after it was laid out for scoring"));

  set.layoutPrepare();
  stateScorer again(set, 2, workerPool::shared());
  EXPECT_NE(again.modelProb(x.data(), dim, 0, 3, 1), old);
  again.streamsCheck(dim);
  for (int t = 0; t < 4; t++) {
    const float* frame = x.data() + static_cast<size_t>(t) * dim;
    EXPECT_EQ(again.stateScore(frame, 1, 0), test::plainStateScore(frame, set, 1, 0)) << t;
  }

  // Another set put in its place is a change too, however alike its history.
  macroClass other;
  test::randomModelSet(other, 2, 47);
  set = other;
  EXPECT_THAT(test::expectFatal([&] { again.modelProb(x.data(), dim, 0, 3, 1); }), HasSubstr(scorerTook));
}

// Scorers made on several threads at once over one laid-out set, which nobody changes, share
// its layout without a lock and give the numbers of a scorer alone.
TEST(StateScorer, ScorersOnSeveralThreadsShareOneLaidOutSet) {
  const int dim = test::FIXTURE_VECTOR_SIZE;
  macroClass models;
  test::randomModelSet(models, 4, 53);
  const macroClass& set = models;
  const int frameNum = 30;
  const std::vector<float> x = randomFrames(frameNum, 59);
  const std::vector<stateScorer::modelSpan> spans = {{0, 29, 0}, {2, 20, 1}, {5, 29, 2}, {0, 9, 3}, {10, 29, 0}};
  std::vector<float> alone;
  {
    stateScorer scorer(set, 4, workerPool::shared());
    scorer.modelProbs(x.data(), dim, spans, alone);
  }
  constexpr int THREADS = 4;
  std::vector<std::vector<float>> got(THREADS);
  std::vector<std::thread> threads;
  for (int k = 0; k < THREADS; k++)
    threads.emplace_back([&, k] {
      for (int round = 0; round < 5; round++) {
        stateScorer scorer(set, 4, workerPool::shared());
        scorer.modelProbs(x.data(), dim, spans, got[static_cast<size_t>(k)]);
      }
    });
  for (std::thread& thread : threads) thread.join();
  for (int k = 0; k < THREADS; k++) EXPECT_EQ(got[static_cast<size_t>(k)], alone) << k;
}

// A block's rows hold the scores of its states once their wait returns, and nothing in the
// columns of the states it was not asked for, whether the pool's threads share the work or the
// caller scores alone, in the rows of every frame or in a window (then the block ends where the
// window does), over blocks long and short (their chunks are shorter), however fast the caller
// steps, and when the caller scores again at once every task a thread holds (so that the two
// race to write it). What the caller's steps throw comes out, and the threads stop.
TEST(StateScorer, BlockRowsAreWholeWhenTheirRowIsWaitedFor) {
  const int dim = test::FIXTURE_VECTOR_SIZE, modelNum = 6, frameNum = 150, t0 = 5;
  macroClass set;
  test::randomModelSet(set, modelNum, 61);
  const std::vector<float> x = randomFrames(frameNum, 67);
  std::vector<int> netModels, keys, others;
  for (int model = modelNum; model-- > 0;) {
    netModels.push_back(model);
    for (int state = 0; state < set.MMF().model[static_cast<size_t>(model)].stateNum - 2; state++)
      (keys.size() <= others.size() ? keys : others).push_back(model * MAX_STATE_NUM + state);
  }
  stateScorer alone(set, modelNum, workerPool::shared());
  alone.streamsCheck(dim);
  for (const bool window : {false, true})
    for (const double takeOver : {tuning::TAKE_OVER_SECONDS, 0.0})
      for (const double minWork : {0.0, workerPool::MIN_SHARED_WORK})
        for (const int t1 : {frameNum - 1, t0 + 15, t0 + 2, t0})
          for (const double stepWork : {0.0, 1.0, 1e9}) {
            SCOPED_TRACE(testing::Message() << window << " " << takeOver << " " << minWork << " " << t1 << " "
                                            << stepWork);
            stateScorer::keptScoresMaxSet(window ? 1 : tuning::KEPT_SCORES_MAX);
            scoreBlockStage::takeOverAfterSet(takeOver);
            workerPool::minSharedWorkSet(minWork);
            stateScorer scorer(set, modelNum, workerPool::shared());
            scorer.streamsCheck(dim);
            scorer.searchBegin(x.data(), dim, frameNum, netModels);
            int rows = 0;
            for (int first = t0; first <= t1; rows++) {
              stateScorer::scoreBlock block = scorer.blockScores({first, t1, keys.data(), keys.size(), stepWork});
              ASSERT_GE(block.last(), first);
              ASSERT_LE(block.last(), t1);
              if (!window) {
                ASSERT_EQ(block.last(), t1);
              }
              for (; first <= block.last(); first++) {
                const float* row = block.row(first);
                const float* frame = x.data() + static_cast<size_t>(first) * static_cast<size_t>(dim);
                for (const int key : keys)
                  ASSERT_EQ(row[scorer.column(key)], alone.stateScore(frame, key / MAX_STATE_NUM, key % MAX_STATE_NUM))
                      << first << " " << key;
                for (const int key : others) ASSERT_EQ(row[scorer.column(key)], 0.0f) << first << " " << key;
              }
            }
            EXPECT_GE(rows, 1);
            EXPECT_THROW(
                {
                  stateScorer::scoreBlock block = scorer.blockScores({t0, t1, keys.data(), keys.size(), stepWork});
                  block.row(t0);
                  throw 7;
                },
                int);
          }
  stateScorer::keptScoresMaxSet(tuning::KEPT_SCORES_MAX);
  scoreBlockStage::takeOverAfterSet(tuning::TAKE_OVER_SECONDS);
  workerPool::minSharedWorkSet(workerPool::MIN_SHARED_WORK);
}

// A score a block does not hold is scored once and kept in its row, in the rows of every frame
// and in the window, which moves with the blocks.
TEST(StateScorer, AScoreNoBlockHoldsIsKeptInItsRow) {
  const int dim = test::FIXTURE_VECTOR_SIZE, frameNum = 200;
  macroClass set;
  test::randomModelSet(set, 3, 71);
  const std::vector<float> x = randomFrames(frameNum, 73);
  for (const bool window : {false, true}) {
    SCOPED_TRACE(window);
    stateScorer::keptScoresMaxSet(window ? 1 : tuning::KEPT_SCORES_MAX);
    stateScorer scorer(set, 3, workerPool::shared());
    scorer.streamsCheck(dim);
    scorer.searchBegin(x.data(), dim, frameNum, {2, 0});
    EXPECT_EQ(scorer.columnNum(), 6u);
    EXPECT_EQ(scorer.column(1 * MAX_STATE_NUM), -1);  // model 1 is not in the net
    for (const int t : {0, 1, 120, 199}) {
      const int key = 2 * MAX_STATE_NUM + 1, asked = 0;
      stateScorer::scoreBlock block = scorer.blockScores({t, t, &asked, 1, 0.0});
      const float* row = block.row(t);
      ASSERT_EQ(row[scorer.column(asked)], scorer.stateScore(x.data() + static_cast<size_t>(t) * dim, 0, 0)) << t;
      ASSERT_EQ(row[scorer.column(key)], 0.0f) << t;
      const float expected = scorer.stateScore(x.data() + static_cast<size_t>(t) * dim, 2, 1);
      EXPECT_EQ(scorer.score(row, t, key), expected) << t;
      EXPECT_EQ(row[scorer.column(key)], expected) << t;
      EXPECT_EQ(scorer.score(row, t, key), expected) << t;
    }
  }
  stateScorer::keptScoresMaxSet(tuning::KEPT_SCORES_MAX);
}
