#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "mixtureSum.h"

using namespace tulim;

TEST(LogAdd, FollowsItsCutOffAndDeadLimit) {
  struct Case {
    double a, b, expected;
  } cases[] = {
      {0.0, -30.0, 0.0},
      {-30.0, 0.0, 0.0},
      {-1e10, -50.0, -50.0},
      {0.0, 0.0, std::log(2.0)},
      {-6e9, -6e9 - 30.0, LZERO},
      {-1.0, -2.0, -1.0 + std::log(1.0 + std::exp(-1.0))},
      {-10.0, -10.0 - 23.0, -10.0 + std::log(1.0 + std::exp(-23.0))},
      {-10.0, -10.0 - 23.1, -10.0},
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(logAdd(c.a, c.b), c.expected) << c.a << " " << c.b;
}

TEST(ExpKernel, StaysWithinItsErrorOverTheWholeRange) {
  double worst = 0.0;
  for (int i = 0; i <= 700000; i++) {
    for (double d : {-i / 1000.0, -i / 1000.0 - 0.0003141592653589793}) {
      if (d < -700.0) continue;
      double exact = std::exp(d);
      worst = std::max(worst, std::fabs(expKernel(d) - exact) / exact);
    }
  }
  EXPECT_LT(worst, EXP_KERNEL_ERROR);
  EXPECT_EQ(expKernel(0.0), 1.0);
}

TEST(ExpKernel, SinglePrecisionStaysWithinItsErrorOverTheWholeRange) {
  // Every 1009th float of [-87, 0] (all of them were checked once: the worst is 1.03e-7).
  const float first = -0.0f, last = -87.0f;
  uint32_t from, to;
  std::memcpy(&from, &first, sizeof from);
  std::memcpy(&to, &last, sizeof to);
  double worst = 0.0;
  for (uint32_t u = from; u <= to; u += 1009) {
    float d;
    std::memcpy(&d, &u, sizeof d);
    const double exact = std::exp(static_cast<double>(d));
    worst = std::max(worst, std::fabs(expKernelFloat(d) - exact) / exact);
  }
  EXPECT_LT(worst, EXPF_KERNEL_ERROR);
  EXPECT_EQ(expKernelFloat(0.0f), 1.0f);
}

TEST(LogKernel, StaysWithinItsErrorOverItsRange) {
  long double worst = 0.0L;
  auto check = [&worst](double x) {
    worst = std::max(worst, std::fabs(logKernel(x) - std::log(static_cast<long double>(x))));
  };
  // Steps of about 2e-5 over [1, 64), off any grid of the argument's bits, and a few ulps
  // about the ends of the series' range (x / 2^k at sqrt(1/2)) and the powers of 2.
  for (int i = 0; i < 3150000; i++) check(1.0 + i * 2e-5 * 0.9999999403953552);
  for (int k = 0; k <= 6; k++)
    for (double at : {std::sqrt(0.5) * std::ldexp(1.0, k + 1), std::ldexp(1.0, k)})
      for (int ulps = -4; ulps <= 4; ulps++) {
        const double x = at + ulps * std::ldexp(at, -52);
        if (x >= 1.0 && x < 64.0) check(x);
      }
  EXPECT_LT(worst, LOG_KERNEL_ERROR);
  // The points reach the series' worst case (4.5e-13, at the ends of its range).
  EXPECT_GT(worst, 4e-13L);
  EXPECT_EQ(logKernel(1.0), 0.0);
  EXPECT_TRUE(std::isnan(logKernel(std::nan(""))));
  EXPECT_TRUE(std::isnan(logKernel(HUGE_VAL)));
}

namespace {

float logAddChain(const std::vector<float>& v) {
  double sum = LZERO;
  for (float x : v) sum = logAdd(sum, x);
  return static_cast<float>(sum);
}

// 1 to 32 scores about a centre anywhere from 5 to -10^4, spread from 0.1 to 100 below it,
// with ties and scores about the cut-off from it.
std::vector<float> randomScores(std::mt19937& gen) {
  std::uniform_int_distribution<int> count(1, 32), kind(0, 7);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  const int n = count(gen);
  const float centre = -std::pow(10.0f, 4.0f * unit(gen)) + 5.0f;
  const float spread = std::pow(10.0f, 3.0f * unit(gen) - 1.0f);
  std::vector<float> v(static_cast<size_t>(n));
  for (float& x : v) {
    switch (kind(gen)) {
      case 0:
        x = centre;  // ties
        break;
      case 1:
        x = centre - 23.0259f + (unit(gen) - 0.5f) * 8.0f;  // about the cut-off
        break;
      default:
        x = centre - spread * unit(gen);
    }
  }
  return v;
}

}  // namespace

// The fast mixture sum must give the float of the logAdd chain for every input: scores in
// every range, spreads around the cut-off, ties, dead and non-finite scores.
TEST(MixtureLogSum, GivesTheFloatOfTheLogAddChain) {
  std::mt19937 gen(17);
  int trials = 0;
  for (int trial = 0; trial < 200000; trial++) {
    const std::vector<float> v = randomScores(gen);
    ASSERT_EQ(mixtureLogSum(v.data(), static_cast<int>(v.size())), logAddChain(v)) << trial;
    trials++;
  }
  struct Case {
    std::vector<float> scores;
  } cases[] = {{{}},
               {{-1e10f}},
               {{-6e9f, -6e9f}},
               {{-6e9f, -30.0f, -6e9f}},
               {{-2e9f, -2e9f + 1000.0f}},
               {{-30.0f, -HUGE_VALF, -31.0f}},
               {{-30.0f, std::nanf(""), -31.0f}},
               {{HUGE_VALF, -3.0f}},
               {{0.0f, 0.0f}},
               {{1e-39f, -1e-39f}},
               {{-0.6931472f, -0.6931472f}}};
  for (const Case& c : cases) {
    const float got = mixtureLogSum(c.scores.data(), static_cast<int>(c.scores.size()));
    const float expected = logAddChain(c.scores);
    if (std::isnan(expected))
      EXPECT_TRUE(std::isnan(got));
    else
      EXPECT_EQ(got, expected) << c.scores.size();
  }
  EXPECT_EQ(trials, 200000);
}

// The kernels' sums of every build this processor runs, a frame at a time and frame by frame
// in a block, must give the float of the logAdd chain too. A stream of one dimension whose
// means, inverse variances and gconsts are 0 scores each mixture its log weight exactly,
// whatever the frame: the weights are the scores to sum.
TEST(MixtureLogSum, KernelsOfEveryBuildGiveTheFloatOfTheLogAddChain) {
  std::mt19937 gen(19);
  std::uniform_int_distribution<int> frames(1, 20);
  const std::vector<float> x(20, 0.5f);
  const int offset[1] = {0}, width[1] = {1};
  const std::vector<kernelBuild> builds = kernelBuildsRunnable();
  auto check = [&](const std::vector<float>& v, int count) {
    const int n = static_cast<int>(v.size()), pad = (n + GAUSS_ROW_ALIGN - 1) / GAUSS_ROW_ALIGN * GAUSS_ROW_ALIGN;
    std::vector<float> data(static_cast<size_t>(4 * pad), 0.0f);
    for (int m = 0; m < pad; m++) data[static_cast<size_t>(m)] = m < n ? v[static_cast<size_t>(m)] : -HUGE_VALF;
    const gaussBlock block{n, pad, data.data()};
    const float expected = 0.0f + logAddChain(v);
    for (const kernelBuild build : builds) {
      std::vector<float> out(static_cast<size_t>(count) + 1);
      stateBlockKernelOf(build)(x.data(), 1, count, &block, offset, width, 1, out.data());
      stateKernelOf(build)(x.data(), &block, offset, width, 1, &out[static_cast<size_t>(count)]);
      for (const float got : out) {
        if (std::isnan(expected)) {
          if (!std::isnan(got)) return testing::AssertionFailure() << kernelBuildName(build) << " not NaN";
        } else if (got != expected) {
          return testing::AssertionFailure() << kernelBuildName(build) << " " << got << " against " << expected;
        }
      }
    }
    return testing::AssertionSuccess();
  };
  for (int trial = 0; trial < 40000; trial++) {
    const std::vector<float> v = randomScores(gen);
    ASSERT_TRUE(check(v, frames(gen))) << trial;
  }
  const std::vector<float> special[] = {{-1e10f},
                                        {-6e9f, -6e9f},
                                        {-6e9f, -30.0f, -6e9f},
                                        {-2e9f, -2e9f + 1000.0f},
                                        {-30.0f, -HUGE_VALF, -31.0f},
                                        {-30.0f, std::nanf(""), -31.0f},
                                        {HUGE_VALF, -3.0f},
                                        {0.0f, 0.0f},
                                        {1e-39f, -1e-39f},
                                        {-0.6931472f, -0.6931472f}};
  for (const std::vector<float>& v : special)
    for (int count : {1, 16}) EXPECT_TRUE(check(v, count)) << v.size() << " scores, " << count << " frames";
  // A score the chain drops (23.1 below the top) moves the exact sum by 9e-11, most of the
  // float spacing of sums near 1e-3: a pass that did not count it whole would often return the
  // float of the exact sum, not the chain's.
  for (int i = 0; i < 200; i++) {
    const float top = 1e-3f + i * 3.7e-6f;
    for (const std::vector<float>& v : {std::vector<float>{top, top - 23.1f}, std::vector<float>{top - 23.1f, top}})
      ASSERT_TRUE(check(v, 16)) << top;
  }
}
