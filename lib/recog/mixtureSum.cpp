#include "mixtureSum.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#include "tuning.h"

namespace tulim {

namespace {

// The vectors of K lanes of the compiler's vector extension (K = 1: the scalars) that the
// kernels are written against: every lane takes exactly the operations of the plain scalar
// code, so the number of lanes (and the instruction set) changes no result.
template <int K>
struct lanes {
  typedef float F __attribute__((vector_size(K * sizeof(float))));
  typedef double D __attribute__((vector_size(K * sizeof(double))));
  typedef uint32_t U __attribute__((vector_size(K * sizeof(uint32_t))));
  typedef uint64_t UD __attribute__((vector_size(K * sizeof(uint64_t))));
  typedef int64_t I __attribute__((vector_size(K * sizeof(int64_t))));
};
template <>
struct lanes<1> {
  using F = float;
  using D = double;
  using U = uint32_t;
  using UD = uint64_t;
  using I = int64_t;
};

// The helpers below hand vectors back through a reference: a vector returned by value would
// take another calling convention in each build.

// x lane by lane in out, a type of as many lanes.
template <typename From, typename To>
[[gnu::always_inline]] inline void convert(const From& x, To& out) {
  if constexpr (std::is_arithmetic<From>::value)
    out = static_cast<To>(x);
  else
    out = __builtin_convertvector(x, To);
}

// x[0] + ... + x[G - 1] into x[0] as a tree of pairs (G a power of 2): log2 G additions deep.
template <int G, typename T>
[[gnu::always_inline]] inline void pairSum(T* x) {
  for (int w = G / 2; w > 0; w /= 2)
    for (int g = 0; g < w; g++) x[g] += x[g + w];
}

// The sum of a vector's K lanes, its halves added in a tree (log2 K additions deep), and
// their largest.
template <int K>
[[gnu::always_inline]] inline double laneSum(const typename lanes<K>::D& x) {
  if constexpr (K == 1) {
    return x;
  } else {
    typename lanes<K / 2>::D half[2];
    std::memcpy(half, &x, sizeof half);
    return laneSum<K / 2>(half[0] + half[1]);
  }
}
template <int K>
[[gnu::always_inline]] inline float laneMax(const typename lanes<K>::F& x) {
  if constexpr (K == 2) {
    // The last step in a vector too: on two floats the compiler branches, on a guess that
    // fails half the time.
    const typename lanes<2>::F y = __builtin_shufflevector(x, x, 1, 0);
    return (y > x ? y : x)[0];
  } else {
    typename lanes<K / 2>::F half[2];
    std::memcpy(half, &x, sizeof half);
    return laneMax<K / 2>(half[1] > half[0] ? half[1] : half[0]);
  }
}

// a and then b, in out of twice their lanes.
template <typename H, typename F, size_t... J>
[[gnu::always_inline]] inline void join(const H& a, const H& b, F& out, std::index_sequence<J...>) {
  out = __builtin_shufflevector(a, b, J...);
}

// expKernel on each lane of a vector of doubles D, with U the vector of uint64_t of its size:
// every lane takes the same steps.
template <typename D, typename U>
[[gnu::always_inline]] inline void expKernelOf(const D& d, D& out) {
  // d = n ln2 + r with |r| <= ln2 / 2; 2^n is built in the exponent bits, e^r by its series.
  const double shift = 0x1.8p52;
  D kd = d * 1.44269504088896338700 + shift;
  U ki;
  std::memcpy(&ki, &kd, sizeof ki);
  kd = kd - shift;
  const D r = d - kd * 6.93147180369123816490e-01 - kd * 1.90821492927058770002e-10;
  D p = r * (1.0 / 40320.0) + 1.0 / 5040.0;
  p = p * r + 1.0 / 720.0;
  p = p * r + 1.0 / 120.0;
  p = p * r + 1.0 / 24.0;
  p = p * r + 1.0 / 6.0;
  p = p * r + 0.5;
  p = p * r + 1.0;
  p = p * r + 1.0;
  const U bits = (ki << 52) + (uint64_t{1023} << 52);
  D scale;
  std::memcpy(&scale, &bits, sizeof scale);
  out = p * scale;
}

// expKernelFloat on each lane of a vector of floats F, with U the vector of uint32_t of its size.
template <typename F, typename U>
[[gnu::always_inline]] inline void expKernelFloatOf(const F& d, F& out) {
  const float shift = 0x1.8p23f;
  F kf = d * 1.44269504f + shift;
  U ki;
  std::memcpy(&ki, &kf, sizeof ki);
  kf = kf - shift;
  const F r = d - kf * 0.693359375f - kf * -2.12194440e-4f;
  F p = r * (1.0f / 5040.0f) + 1.0f / 720.0f;
  p = p * r + 1.0f / 120.0f;
  p = p * r + 1.0f / 24.0f;
  p = p * r + 1.0f / 6.0f;
  p = p * r + 0.5f;
  p = p * r + 1.0f;
  p = p * r + 1.0f;
  const U bits = (ki << 23) + (uint32_t{127} << 23);
  F scale;
  std::memcpy(&scale, &bits, sizeof scale);
  out = p * scale;
}

// logKernel on each lane of a vector of doubles D, with U the vector of uint64_t of its size.
template <typename D, typename U>
[[gnu::always_inline]] inline void logKernelOf(const D& x, D& out) {
  // x = 2^k m with m in [sqrt(1/2), sqrt(2)): k is the exponent of x / sqrt(1/2), taken from
  // the bits, and m is x with k off its exponent.
  U bits;
  std::memcpy(&bits, &x, sizeof bits);
  const U k = (bits - 0x3fe6a09e667f3bcd) >> 52;
  const U mBits = bits - (k << 52);
  D m;
  std::memcpy(&m, &mBits, sizeof m);
  // k as a double: the integer in the low bits of 2^52, less 2^52 (no conversion instruction
  // for 64-bit integers before AVX-512).
  const U kBits = k | 0x4330000000000000;
  D kd;
  std::memcpy(&kd, &kBits, sizeof kd);
  kd = kd - 0x1p52;
  const D f = m - 1.0;
  const D s = f / (f + 2.0);
  const D z = s * s;
  D p = z * (1.0 / 13.0) + 1.0 / 11.0;
  p = p * z + 1.0 / 9.0;
  p = p * z + 1.0 / 7.0;
  p = p * z + 1.0 / 5.0;
  p = p * z + 1.0 / 3.0;
  p = p * z + 1.0;
  // x - x is 0, or NaN for a NaN or an infinity, which the bits alone would not give.
  out = kd * 0.693147180559945309417 + (s + s) * p + (x - x);
}

double logAddChain(const float* score, int n) {
  double sum = LZERO;
  for (int m = 0; m < n; m++) sum = logAdd(sum, score[m]);
  return sum;
}

// The frame kernels work on whole rows of GAUSS_ROW_ALIGN mixtures.
constexpr int LANES = GAUSS_ROW_ALIGN;
using floatRow = lanes<LANES>::F;
using floatHalf = lanes<LANES / 2>::F;
using doubleHalf = lanes<LANES / 2>::D;
using bitsHalf = lanes<LANES / 2>::UD;

// Whether every value within bound of r rounds to one float, which goes to f, lane by lane
// into certain (all bits set, or for one lane 1, where it does): the bound must stay inside
// the half spacings to its neighbours (half as wide towards zero at a power of 2). Never for
// a NaN, an infinity or a subnormal. Only comparisons of doubles make the mask: the plain
// build has no compare of 64-bit integers and would take those lane by lane.
template <int K>
[[gnu::always_inline]] inline void certainFloat(const typename lanes<K>::D& r, const typename lanes<K>::D& bound,
                                                typename lanes<K>::F& f, typename lanes<K>::I& certain) {
  using D = typename lanes<K>::D;
  using UD = typename lanes<K>::UD;
  D fd, power;
  convert(r, f);
  convert(f, fd);
  // The power of 2 at or below |f| (the exponent bits of its double alone) and f's spacing,
  // 2^-23 of that. A NaN or an infinity makes the power infinite, a zero or a subnormal float
  // leaves it below 2^-126.
  UD bits;
  std::memcpy(&bits, &fd, sizeof bits);
  const UD powerBits = bits & 0x7FF0000000000000;
  std::memcpy(&power, &powerBits, sizeof power);
  const D away = power * 0x1p-23;
  const D toward = (fd < 0.0 ? -fd : fd) == power ? away / 2.0 : away;
  const D above = (fd > 0.0 ? away : toward) / 2.0, below = (fd > 0.0 ? toward : away) / 2.0;
  certain = (power >= 0x1p-126) & (power <= 0x1p127) & (r - bound > fd - below) & (r + bound < fd + above);
}

// The error budget. R is the exact log of the sum of the n scores e^(t + d) (t the top, d
// each score's difference from it, n <= 32, |t| < 1e9 where the passes run), C what the
// chain of logAdd calls returns, r what a pass computes. A pass returns its float only when
// every value within bound of r rounds to it, so the bound must cover |r - C| <= |r - R| +
// |R - C|. Each constant below is a margin over the worst case of the error it covers
// (u = 2^-53, the rounding of one double operation; std::exp and std::log are within 1 ulp).
//
// - The chain drops a score y when y - x < LOG_ADD_CUTOFF for its running sum x. The running
//   sum only grows (each step adds a log of at least 1) and ends at C, so a dropped score lies
//   below R + LOG_ADD_CUTOFF + (C - R), and any score at or above chainCut's line is kept.
//   The 1e-3 in the line covers what moves it: C above R by its rounding (the next item:
//   below 32 * 4u * (1e9 + 40) = 1.5e-5), r off R (below 1e-5, the bounds of the passes),
//   the rounding of the differences (a float difference near the line, |d| < 24, is off by
//   at most 2^-24 * 24 = 1.5e-6; a double one by 24u) and of the line itself as a float
//   (1.2e-6). Together below 3e-5: the margin is more than 30 times that.
// - Each logAdd rounds y - x (|y - x| <= 23.03, through a slope of at most 1/2: 11.6u), the
//   exp (u, through the log's slope), 1 + e^(y-x) (u), the log (u) and x + log(...) (u times
//   |x| + 1): below u * (|x| + 15). A step's error reaches C damped by about e^(x - C), and
//   x <= C, so with |C| <= |t| + log 32 every step adds at most u * (|t| + 19). The term
//   2n(|t| + 40) * 2^-52 allows n steps 4u(|t| + 40) each: four times the |t| part and eight
//   times the rest.
// - The pass's own r = t + log(total) rounds the addition (u|r|), the log (below 2^-51: the
//   log of a total in [1, 32] is below 4) and the total, a sum of positive values at most 11
//   additions deep (relative 11u, which moves the log as much): together below 2^-52 *
//   (|r| / 2 + 7.5), which 4|r| + 8 covers (eight times the |r| part).
// - Scores below the line may be missing from C (unsure holds their total, as a share of the
//   total, which is at least 1 because the top counts e^0). Losing a share m moves the log by
//   -log(1 - m) <= m / (1 - m); each such lane is below e^(log 32 - 23.0249) = 3.2e-9, so m <
//   1e-7 and m / (1 - m) < 1.0000001 m. The factor 1.01 covers that, the kernels' relative
//   error in the unsure values (1.2e-7 at most) and the float rounding of the first pass's
//   error sums (a few 2^-24): about 1e-4 of 1.01 is used.
[[gnu::always_inline]] inline double chainCut(double t, double r) { return (r - t) + LOG_ADD_CUTOFF + 1e-3; }
template <typename D>
[[gnu::always_inline]] inline void chainSlack(int n, const D& t, const D& r, const D& unsure, D& slack) {
  const D absT = t < 0.0 ? -t : t, absR = r < 0.0 ? -r : r;
  slack = 1.01 * unsure + 0x1p-52 * (2.0 * n * (absT + 40.0) + 4.0 * absR + 8.0);
}

// The first pass of the mixture sum, in single precision, N lanes at a time: differences from
// the top and their exps in floats, the totals and their logs in doubles. The frame kernels
// give it a frame's mixtures, a row to a vector, and add up its lanes; the block kernels a
// frame to each lane, a mixture to a vector, and keep the lanes apart to the end. Every lane's
// error is bounded by the kernel's and its difference's rounding, except at the top itself
// (exactly 1). Lanes that the chain may have dropped are found before the sum is known,
// against the line for the largest sum n scores can have (the top plus log n): they count
// whole.
//
// Its budget: a lane's exp is off by at most EXPF_KERNEL_ERROR (the kernel) plus |d| * 2^-24
// (the rounding of its float difference, through the exp's slope) of itself, which is the
// lane error below; summed, they are a share u of the total of at most 1.2e-7 + 87 * 2^-24
// = 5.3e-6, and log(1 + u) and -log(1 - u) lie within 1.01 u. A difference below -87 counts
// as -87 (e^-87 = 1.6e-38 keeps the float kernel clear of subnormals); such a lane is below
// the line and counts whole, and what the clamp adds to the total, below 1.7e-38 a lane and
// the total at least 1, is what n * 1e-37 covers, with the rounding of the lane errors'
// products near the bottom of the float range (below 2^-149 each). The padding lanes score
// -infinity and count whole too, which covers the e^-87 each adds to the total.
//
// The exps go into GROUPS sums in turn, joined in a tree (several sums, so that the additions
// do not each wait on the last): a block lane's total of at most 32 exps in four sums is at
// most 8 + 2 = 10 additions deep; a frame's, at most four vectors in one sum, then its two
// halves and its four or eight double lanes joined in a tree, at most 4 + 1 + 2 = 7; both
// within the budget's 11. The lane errors are summed in floats at most 10 additions deep (a
// relative 10 * 2^-24 of the error, inside the 1.01 on it).
template <int N, int GROUPS>
[[gnu::always_inline]] inline void firstPassSums(const typename lanes<N>::F* v, int count,
                                                 const typename lanes<N>::F& top,
                                                 typename lanes<N / 2>::D (&total)[2], typename lanes<N>::F& error) {
  static_assert(MAX_MIXTURE_NUM <= 32, "the line below holds for up to 32 mixtures");
  using F = typename lanes<N>::F;
  using D = typename lanes<N / 2>::D;
  const float cut = static_cast<float>(chainCut(0.0, 3.4658));  // log 32 = 3.46574
  const F low = F{} - 87.0f;
  const F zero = {};
  D totals[2][GROUPS] = {};
  F errors[GROUPS] = {};
  // count is a multiple of GROUPS.
  for (int m = 0; m < count; m += GROUPS)
    for (int g = 0; g < GROUPS; g++) {
      const F d = v[m + g] - top;
      // Differences below -87 count as -87 (e^-87 is below every bound); a NaN stays NaN.
      const F arg = d < low ? low : d;
      F e;
      expKernelFloatOf<F, typename lanes<N>::U>(arg, e);
      const F laneError = e * (static_cast<float>(EXPF_KERNEL_ERROR) - arg * 0x1p-24f);
      errors[g] += d == zero ? zero : d < cut ? e : laneError;
      typename lanes<N / 2>::F half[2];
      std::memcpy(half, &e, sizeof half);
      totals[0][g] += __builtin_convertvector(half[0], D);
      totals[1][g] += __builtin_convertvector(half[1], D);
    }
  pairSum<GROUPS>(totals[0]);
  pairSum<GROUPS>(totals[1]);
  pairSum<GROUPS>(errors);
  total[0] = totals[0][0];
  total[1] = totals[1][0];
  error = errors[0];
}

// The end of the first pass on K lanes: r = t + log(total), and in certain the lanes where
// every value within the bound of r rounds to one float f, which the chain of logAdd calls
// then gives too. Only where the top is in the usual range: far from it the chain's
// dead-score rule may take part. The lanes' logs are logKernel's, whose error the bound adds
// (a block of sixteen frames took 0.93 to 0.95 of the time of std::log on each lane); one
// lane's is std::log's, within the budget's 2^-51 (logKernel made a frame kernel 3 to 6 %
// slower).
template <int K>
[[gnu::always_inline]] inline void firstPassEnd(const typename lanes<K>::D& t, const typename lanes<K>::D& total,
                                                const typename lanes<K>::D& error, int n, typename lanes<K>::F& f,
                                                typename lanes<K>::I& certain) {
  using D = typename lanes<K>::D;
  D r, slack;
  if constexpr (K == 1)
    r = std::log(total);
  else
    logKernelOf<D, typename lanes<K>::UD>(total, r);
  r = t + r;
  chainSlack<D>(n, t, r, error / total, slack);
  constexpr double logError = K == 1 ? 0.0 : LOG_KERNEL_ERROR;
  certainFloat<K>(r, slack + n * 1e-37 + logError, f, certain);
  certain &= (t > -1e9) & (t < 1e9);
}

// The second pass, in double precision throughout. Its total is off by at most
// EXP_KERNEL_ERROR of itself (the kernel; the double differences, near the line below |d| <
// 24, add 24u), which moves the log by at most EXP_KERNEL_ERROR / (1 - EXP_KERNEL_ERROR):
// twice the kernel's bound leaves a margin of as much again.
[[gnu::always_inline]] inline bool mixtureSumDouble(const float* score, int n, int rows, float top, float& f) {
  // Differences below -700 count as -700 (their e^-700 changes no total of at least 1); a
  // NaN stays NaN through the kernel and the total, and no bound then holds.
  const double t = top;
  const doubleHalf low = doubleHalf{} - 700.0;
  doubleHalf d[2 * MAX_MIXTURE_NUM / LANES], e[2 * MAX_MIXTURE_NUM / LANES];
  doubleHalf totals = {};
  for (int h = 0; h < 2 * rows; h++) {
    floatHalf v;
    std::memcpy(&v, score + h * (LANES / 2), sizeof v);
    d[h] = __builtin_convertvector(v, doubleHalf) - t;
    const doubleHalf arg = d[h] < low ? low : d[h];
    expKernelOf<doubleHalf, bitsHalf>(arg, e[h]);
    totals += e[h];
  }
  double total = 0.0;
  for (int j = 0; j < LANES / 2; j++) total += totals[j];
  const double r = t + std::log(total);
  const double cut = chainCut(t, r);
  const doubleHalf zero = {};
  doubleHalf unsures = {};
  for (int h = 0; h < 2 * rows; h++) unsures += d[h] < cut ? e[h] : zero;
  double unsure = 0.0;
  for (int j = 0; j < LANES / 2; j++) unsure += unsures[j];
  double slack;
  int64_t certain;
  chainSlack(n, t, r, unsure, slack);
  certainFloat<1>(r, slack + 2.0 * EXP_KERNEL_ERROR, f, certain);
  return certain;
}

// A sum the first pass leaves in doubt (score: pad values, the n mixtures' scores, then
// -infinity): the double pass, and the chain where that cannot prove its float, or where the
// top is far from the usual range (or NaN) and the chain's dead-score rule may take part.
[[gnu::always_inline]] inline float sumInDoubt(const float* score, int n, int pad, float top) {
  float f;
  if (top > -1e9f && top < 1e9f && mixtureSumDouble(score, n, pad / LANES, top, f)) return f;
  return static_cast<float>(logAddChain(score, n));
}

// The mixture sum of one frame, its mixtures N to a vector: v holds the n mixtures' scores,
// then -infinity up to a multiple of N at or above pad. The sum about the largest score takes
// one log; each pass returns only a float that the chain of logAdd calls gives too, and the
// chain itself decides what neither can.
template <int N>
[[gnu::always_inline]] inline float mixtureSum(const typename lanes<N>::F* v, int n, int pad) {
  using F = typename lanes<N>::F;
  using D = typename lanes<N / 2>::D;
  if (n <= 0) return LZERO;
  const int count = (pad + N - 1) / N;
  F tops = v[0];
  for (int b = 1; b < count; b++) tops = v[b] > tops ? v[b] : tops;
  const float top = laneMax<N>(tops);
  D totals[2];
  F errors;
  firstPassSums<N, 1>(v, count, F{} + top, totals, errors);
  typename lanes<N / 2>::F errorHalves[2];
  std::memcpy(errorHalves, &errors, sizeof errorHalves);
  const double total = laneSum<N / 2>(totals[0] + totals[1]);
  const double error =
      laneSum<N / 2>(__builtin_convertvector(errorHalves[0], D) + __builtin_convertvector(errorHalves[1], D));
  float f;
  int64_t certain;
  firstPassEnd<1>(top, total, error, n, f, certain);
  if (certain) return f;
  float score[MAX_MIXTURE_NUM];
  std::memcpy(score, v, static_cast<size_t>(pad) * sizeof(float));
  return sumInDoubt(score, n, pad, top);
}

// Log density plus log weight of every mixture of the block (ROWS rows of LANES), into out in
// vectors of N lanes, -infinity after the last row (so do the layout's padding lanes, from
// their log weights). Each mixture's sum runs over the dimensions in order, in single
// precision: every value is the one the plain per-mixture loop -(sum of (x - mean)^2 * invVar
// + gconst) / 2 + log weight gives. The vectors of a block are summed side by side, one pass
// over the dimensions for all of them; a last row that fills half a vector goes alone.
template <int ROWS, int N>
[[gnu::always_inline]] inline void mixtureRows(const float* x, const gaussBlock& block, int width,
                                               typename lanes<N>::F* out) {
  using F = typename lanes<N>::F;
  constexpr size_t pad = ROWS * LANES;
  constexpr int FULL = pad / N;
  constexpr bool TAIL = pad % N != 0;
  static_assert(N == LANES || N == 2 * LANES, "a vector holds one or two rows");
  const float* logWeight = block.data;
  const float* gconst = logWeight + pad;
  const float* mean = gconst + pad;
  const float* invVar = mean + static_cast<size_t>(width) * pad;
  F acc[FULL > 0 ? FULL : 1] = {};
  floatRow tail = {};
  for (int k = 0; k < width; k++) {
    const float xk = x[k];
    const float* meanK = mean + static_cast<size_t>(k) * pad;
    const float* invVarK = invVar + static_cast<size_t>(k) * pad;
    for (int b = 0; b < FULL; b++) {
      F mk, vk;
      std::memcpy(&mk, meanK + b * N, sizeof mk);
      std::memcpy(&vk, invVarK + b * N, sizeof vk);
      const F diff = xk - mk;
      acc[b] += diff * diff * vk;
    }
    if constexpr (TAIL) {
      floatRow mk, vk;
      std::memcpy(&mk, meanK + FULL * N, sizeof mk);
      std::memcpy(&vk, invVarK + FULL * N, sizeof vk);
      const floatRow diff = xk - mk;
      tail += diff * diff * vk;
    }
  }
  for (int b = 0; b < FULL; b++) {
    F g, w;
    std::memcpy(&g, gconst + b * N, sizeof g);
    std::memcpy(&w, logWeight + b * N, sizeof w);
    out[b] = -(acc[b] + g) / 2.0f + w;
  }
  if constexpr (TAIL) {
    floatRow g, w;
    std::memcpy(&g, gconst + FULL * N, sizeof g);
    std::memcpy(&w, logWeight + FULL * N, sizeof w);
    join(-(tail + g) / 2.0f + w, floatRow{} - HUGE_VALF, out[FULL], std::make_index_sequence<N>());
  }
}

template <int N>
[[gnu::always_inline]] inline void mixtureScores(const float* x, const gaussBlock& block, int width,
                                                 typename lanes<N>::F* out) {
  static_assert(MAX_MIXTURE_NUM == 4 * LANES, "a block has at most four rows");
  switch (block.pad / LANES) {
    case 1:
      mixtureRows<1, N>(x, block, width, out);
      break;
    case 2:
      mixtureRows<2, N>(x, block, width, out);
      break;
    case 3:
      mixtureRows<3, N>(x, block, width, out);
      break;
    case 4:
      mixtureRows<4, N>(x, block, width, out);
      break;
    default:
      break;
  }
}

// A frame's stream sums, N mixtures to a vector.
template <int N>
[[gnu::always_inline]] inline void stateScoreBody(const float* x, const gaussBlock* block, const int* offset,
                                                  const int* width, int streamNum, float* sum) {
  for (int s = 0; s < streamNum; s++) {
    typename lanes<N>::F v[MAX_MIXTURE_NUM / N];
    mixtureScores<N>(x + offset[s], block[s], width[s], v);
    sum[s] = mixtureSum<N>(v, block[s].mixtureNum, block[s].pad);
  }
}

// One state over a block of frames, a frame to each lane (W lanes): a mixture's score on a
// frame takes the plain code's operations in its order, and the first pass of the sum runs
// down the mixtures, lane by lane, with no sum across lanes until the logs. Scored a frame at
// a time, most of a stream's time went to sums across lanes and to the scalar steps after
// them, each waiting on the last. A frame whose float the first pass leaves in doubt (about
// one in twenty) goes alone through the double pass, and the chain decides what that cannot.
template <int W, int E>
[[gnu::always_inline]] inline void streamBlock(const typename lanes<W>::F* xs, const gaussBlock& block, int width,
                                               int count, typename lanes<W>::F& streamSum) {
  using F = typename lanes<W>::F;
  using D = typename lanes<W / 2>::D;
  constexpr int GROUP = GAUSS_ROW_ALIGN;
  const int n = block.mixtureNum, pad = block.pad;
  const float* logWeight = block.data;
  const float* gconst = logWeight + pad;
  const float* mean = gconst + pad;
  const float* invVar = mean + static_cast<size_t>(width) * pad;
  F score[MAX_MIXTURE_NUM];
  // Eight mixtures at a time, over the dimensions in order (pad is a multiple of eight).
  for (int m0 = 0; m0 < pad; m0 += GROUP) {
    F acc[GROUP] = {};
    for (int k = 0; k < width; k++) {
      const F xk = xs[k];
      const float* mk = mean + static_cast<size_t>(k) * pad + m0;
      const float* vk = invVar + static_cast<size_t>(k) * pad + m0;
      for (int j = 0; j < GROUP; j++) {
        const F diff = xk - mk[j];
        acc[j] += diff * diff * vk[j];
      }
    }
    for (int j = 0; j < GROUP; j++) score[m0 + j] = -(acc[j] + gconst[m0 + j]) / 2.0f + logWeight[m0 + j];
  }
  F top = score[0];
  for (int m = 1; m < n; m++) top = score[m] > top ? score[m] : top;
  // The padding mixtures too: their exps count whole in the error, as in a frame's rows.
  D total[2];
  F error;
  firstPassSums<W, 4>(score, pad, top, total, error);
  // The end E lanes at a time, in vectors of doubles whose masks the build's instructions
  // make whole: wider ones, inlined from code of no target, take their masks lane by lane.
  using DE = typename lanes<E>::D;
  using FE = typename lanes<E>::F;
  DE totals[W / E];
  FE tops[W / E], errors[W / E], floats[W / E];
  std::memcpy(totals, total, sizeof totals);
  std::memcpy(tops, &top, sizeof tops);
  std::memcpy(errors, &error, sizeof errors);
  typename lanes<E>::I certain[W / E];
  for (int q = 0; q < W / E; q++)
    firstPassEnd<E>(__builtin_convertvector(tops[q], DE), totals[q], __builtin_convertvector(errors[q], DE), n,
                    floats[q], certain[q]);
  for (int j = 0; j < count; j++) {
    if (certain[j / E][j % E]) {
      streamSum[j] = floats[j / E][j % E];
      continue;
    }
    float lane[MAX_MIXTURE_NUM];
    for (int m = 0; m < pad; m++) lane[m] = m < n ? score[m][j] : -HUGE_VALF;
    streamSum[j] = sumInDoubt(lane, n, pad, top[j]);
  }
}

// The state's score on count frames (1..W) x, x + stride, ...: the streams' sums added in
// stream order, as stateScoreBody's callers add a frame's. Lanes past count repeat the last
// frame.
template <int W, int E>
[[gnu::always_inline]] inline void stateLanes(const float* x, size_t stride, int count, const gaussBlock* block,
                                              const int* offset, const int* width, int streamNum, float* out) {
  using F = typename lanes<W>::F;
  F state = {};
  for (int s = 0; s < streamNum; s++) {
    F xs[MAX_PARAM_NUM];
    for (int k = 0; k < width[s]; k++)
      for (int j = 0; j < W; j++)
        xs[k][j] = x[static_cast<size_t>(std::min(j, count - 1)) * stride + static_cast<size_t>(offset[s] + k)];
    F streamSum = {};
    if (block[s].mixtureNum > 0) {
      streamBlock<W, E>(xs, block[s], width[s], count, streamSum);
    } else {
      streamSum = F{} + static_cast<float>(LZERO);
    }
    state += streamSum;
  }
  for (int j = 0; j < count; j++) out[j] = state[j];
}

// The frames W at a time, then (W being 16) eight at a time, and a few left over one by one
// through frameKernel (a lane costs nearly as much full as empty: tuning::LANES_FILLED_EIGHTHS).
template <int W, int E, stateKernel frameKernel>
[[gnu::always_inline]] inline void stateBlockBody(const float* x, size_t stride, int count, const gaussBlock* block,
                                                  const int* offset, const int* width, int streamNum, float* out) {
  int f = 0;
  for (; count - f >= W * tuning::LANES_FILLED_EIGHTHS / 8; f += W)
    stateLanes<W, E>(x + static_cast<size_t>(f) * stride, stride, std::min(W, count - f), block, offset, width,
                     streamNum, out + f);
  if constexpr (W > LANES)
    for (; count - f >= LANES * tuning::LANES_FILLED_EIGHTHS / 8; f += LANES)
      stateLanes<LANES, E>(x + static_cast<size_t>(f) * stride, stride, std::min(LANES, count - f), block, offset,
                           width, streamNum, out + f);
  for (; f < count; f++) {
    float sum[MAX_STREAM_NUM];
    frameKernel(x + static_cast<size_t>(f) * stride, block, offset, width, streamNum, sum);
    float p = 0.0f;
    for (int s = 0; s < streamNum; s++) p += sum[s];
    out[f] = p;
  }
}

// Each build's kernels: the same code, compiled for the vectors of its processors. No fused
// multiply-add is enabled in any (the build turns contraction off), so every operation and
// its rounding stay those of the plain build. The plain build ends the block's first pass two
// lanes at a time, the width of its vectors of doubles.
void stateScorePlain(const float* x, const gaussBlock* block, const int* offset, const int* width, int streamNum,
                     float* sum) {
  stateScoreBody<8>(x, block, offset, width, streamNum, sum);
}

void stateBlockPlain(const float* x, size_t stride, int count, const gaussBlock* block, const int* offset,
                     const int* width, int streamNum, float* out) {
  stateBlockBody<8, 2, stateScorePlain>(x, stride, count, block, offset, width, streamNum, out);
}

#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target("avx2"))) void stateScoreAvx2(const float* x, const gaussBlock* block, const int* offset,
                                                    const int* width, int streamNum, float* sum) {
  stateScoreBody<8>(x, block, offset, width, streamNum, sum);
}

__attribute__((target("avx2"))) void stateBlockAvx2(const float* x, size_t stride, int count, const gaussBlock* block,
                                                    const int* offset, const int* width, int streamNum, float* out) {
  stateBlockBody<8, 4, stateScoreAvx2>(x, stride, count, block, offset, width, streamNum, out);
}

// A frame's mixtures sixteen to a vector, and a block's frames sixteen to a vector (then eight).
// Measured on this machine's Xeon with AVX-512 (BM_StateKernel and BM_StateBlockKernel, CPU
// time, medians of 15 runs alternating with the AVX2 build's): a frame at a time 1.26 ms
// against 1.37 ms, blocks of sixteen frames 0.75 ms against 1.07 ms, of three 0.25 ms against
// 0.27 ms, of eight (an eight-lane block in both) the same. The AVX2 code compiled for
// AVX-512 took 1.09 of the AVX2 build's time a frame at a time.
__attribute__((target("avx512f"))) void stateScoreAvx512(const float* x, const gaussBlock* block, const int* offset,
                                                         const int* width, int streamNum, float* sum) {
  stateScoreBody<16>(x, block, offset, width, streamNum, sum);
}

__attribute__((target("avx512f"))) void stateBlockAvx512(const float* x, size_t stride, int count,
                                                         const gaussBlock* block, const int* offset, const int* width,
                                                         int streamNum, float* out) {
  stateBlockBody<16, 4, stateScoreAvx512>(x, stride, count, block, offset, width, streamNum, out);
}
#endif

struct buildKernels {
  stateKernel frame;
  stateBlockKernel block;
};

buildKernels kernelsOf(kernelBuild build) {
#if defined(__x86_64__) && defined(__GNUC__)
  if (build == kernelBuild::avx2) return {stateScoreAvx2, stateBlockAvx2};
  if (build == kernelBuild::avx512) return {stateScoreAvx512, stateBlockAvx512};
#endif
  (void)build;
  return {stateScorePlain, stateBlockPlain};
}

}  // namespace

stateKernel stateKernelOf(kernelBuild build) { return kernelsOf(build).frame; }
stateBlockKernel stateBlockKernelOf(kernelBuild build) { return kernelsOf(build).block; }

double expKernel(double d) {
  double out;
  expKernelOf<double, uint64_t>(d, out);
  return out;
}

double logKernel(double x) {
  double out;
  logKernelOf<double, uint64_t>(x, out);
  return out;
}

float expKernelFloat(float d) {
  float out;
  expKernelFloatOf<float, uint32_t>(d, out);
  return out;
}

float mixtureLogSum(const float* score, int n) {
  if (n > MAX_MIXTURE_NUM) return static_cast<float>(logAddChain(score, n));
  float padded[MAX_MIXTURE_NUM];
  std::fill(padded, padded + MAX_MIXTURE_NUM, -HUGE_VALF);
  std::copy(score, score + std::max(n, 0), padded);
  floatRow rows[MAX_MIXTURE_NUM / LANES];
  std::memcpy(rows, padded, sizeof rows);
  return mixtureSum<LANES>(rows, n, (std::max(n, 0) + LANES - 1) / LANES * LANES);
}

}  // namespace tulim
