/*
 * Tests two preparation steps of recogTask. wavePrepare is checked through prepare, which hands it
 * a malloc'ed copy of a wave and captures stdout and any thrown char* message. prepare also
 * returns the wave, count, rate and depth as wavePrepare left them, with the frame volumes it
 * kept. These tests cover conversion to 16 bits at 16 kHz, removal of the truncated mean with
 * clamping, volume-check warnings and rejection, spectrum subtraction for narrow-range waves, and
 * the refusal of bad depths and rates. epdAndMfcc is compared against CMel's own features over the
 * samples it keeps, along with its report, its fatal cases and the 40000-frame limit.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <vector>

#include "CMel.h"
#include "audioClass.h"
#include "frameWaves.h"
#include "mlfClass.h"
#include "recogTask.h"
#include "signalTemplate.h"
#include "spectrumSubtract.h"
#include "testFiles.h"
#include "toneFixture.h"

using namespace tulim;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::MatchesRegex;
using tulim::test::scratchDir;
using tulim::test::wavePiece;

namespace {

// A malloc'ed copy, as the audio readers hand waves over.
int* heapWave(const std::vector<int>& x) {
  // At least one int is allocated, so an empty wave still hands over a real buffer.
  int* p = static_cast<int*>(malloc(sizeof(int) * std::max<size_t>(x.size(), 1)));
  if (!x.empty()) memcpy(p, x.data(), sizeof(int) * x.size());
  return p;
}

struct prepared {
  std::vector<int> wave;
  int count, fs, nbits;
  std::string out;
  std::string error;  // the fatal message, if any
  std::vector<int> volumes;  // the frame volumes it kept
};

prepared prepare(const std::vector<int>& x, int fs, int nbits, recogParam& param, mlfClass& mlf) {
  // count, fs and nbits start as the input's and are updated in place by wavePrepare.
  prepared r{{}, static_cast<int>(x.size()), fs, nbits, "", "", {}};
  tulim::test::envScope temp("temp", nullptr);
  testing::internal::CaptureStdout();
  try {
    // The wave handed in comes from heapWave; the one returned is copied out and freed here.
    int* wave = recogTask().wavePrepare(heapWave(x), r.count, r.fs, r.nbits, param, mlf, &r.volumes);
    r.wave.assign(wave, wave + r.count);
    free(wave);
  } catch (char* m) {
    r.error = m;
  }
  r.out = testing::internal::GetCapturedStdout();
  return r;
}

prepared prepare(const std::vector<int>& x, int fs, int nbits, recogParam& param) {
  mlfClass mlf;
  return prepare(x, fs, nbits, param, mlf);
}

// A wave that passes the volume check: silence, then a tone of amplitude 3000.
std::vector<int> usableWave(int n) {
  // The first half is silence and the second half a 440 Hz tone: 16000 samples give 8000 zeros,
  // then 8000 tone samples.
  std::vector<int> x(static_cast<size_t>(n), 0);
  std::vector<int> tone = test::sineWave(n / 2, 440, 16000, 3000);
  std::copy(tone.begin(), tone.end(), x.begin() + n / 2);
  return x;
}

long long sumOf(const std::vector<int>& x) {
  long long s = 0;
  for (int v : x) s += v;
  return s;
}

// The exact texts the volume check adds to mlf.m_warning and, with useWaveReject set, also throws.
const char* const TOO_QUIET =
    "Volume check: Max volume too small. Please increase the microphone's gain. (line 322 in recogTask)";
const char* const TOO_LOUD_BACKGROUND =
    "Volume check: Min volume too big. Please use a uni-directional microphone. Do not use builtin microphones of "
    "notebooks. (line 325 in recogTask)";
const char* const SATURATED =
    "Volume check: Too many saturated wave samples. Please decrease the microphone's gain. Please do not turn on "
    "gain boost. (line 328 in recogTask)";

}  // namespace

// ---- wavePrepare ------------------------------------------------------------------------------

TEST(WavePrepare, BringsDepthAndRateToSixteenBitsAndSixteenKilohertz) {
  struct Case {
    int fs, nbits, n;
    int count;
    const char* says;
  } cases[] = {
      {16000, 16, 16000, 16000, ""},
      {16000, 8, 16000, 16000, "nbits=8 ===> Amplify to have nbits=16\n"},
      {8000, 16, 8000, 15999, "fs=8000 ===> Resample to have fs=16000\n"},
      {44100, 16, 44100, 16000, "fs=44100 ===> Resample to have fs=16000\n"},
      {8000, 8, 8000, 15999, "nbits=8 ===> Amplify to have nbits=16\nfs=8000 ===> Resample to have fs=16000\n"},
  };
  for (const Case& c : cases) {
    std::vector<int> x = test::sineWave(c.n, 200, c.fs, c.nbits == 8 ? 100 : 5000);
    // An 8-bit wave is built around 128, with amplitude 100.
    if (c.nbits == 8)
      for (int& v : x) v += 128;  // 8-bit samples are unsigned
    recogParam param;
    prepared r = prepare(x, c.fs, c.nbits, param);
    ASSERT_EQ(r.error, "") << c.fs << " " << c.nbits;
    EXPECT_EQ(r.count, c.count) << c.fs;
    EXPECT_EQ(static_cast<int>(r.wave.size()), c.count);
    EXPECT_EQ(r.fs, 16000);
    EXPECT_EQ(r.nbits, 16);
    EXPECT_EQ(r.out.substr(0, strlen(c.says)), c.says) << c.fs << " " << c.nbits;
    // After the mean is removed the sum is smaller in magnitude than the sample count, so the
    // remaining mean is below one.
    EXPECT_LT(std::llabs(sumOf(r.wave)), r.count) << "the mean is removed";
  }
}

TEST(WavePrepare, CentresEightBitsAt128AmplifiesBy256AndRemovesTheTruncatedMean) {
  std::vector<int> x = test::sineWave(16000, 300, 16000, 100);
  // A sine around 131 sits 3 above the 8-bit centre: each sample becomes 256 * (v - 128), about
  // 768 plus the swing, and the mean is taken with integer division before it is subtracted.
  for (int& v : x) v += 131;
  long long sum = 0;
  for (int v : x) sum += 256LL * (v - 128);
  const long long mean = sum / static_cast<long long>(x.size());
  recogParam param;
  prepared r = prepare(x, 16000, 8, param);
  ASSERT_EQ(r.wave.size(), x.size());
  for (size_t i = 0; i < x.size(); ++i) ASSERT_EQ(r.wave[i], 256LL * (x[i] - 128) - mean) << i;

  std::vector<int> y = usableWave(16000);
  // A 16-bit wave is not scaled; only its truncated mean, about 500, is taken away.
  for (int& v : y) v += 500;
  prepared s = prepare(y, 16000, 16, param);
  const long long offset = sumOf(y) / static_cast<long long>(y.size());
  for (size_t i = 0; i < y.size(); ++i) ASSERT_EQ(s.wave[i], y[i] - offset) << i;
}

TEST(WavePrepare, AnEightBitWaveWithSilenceAt128IsNotTakenForSaturated) {
  // The usable wave at 8 bits: silence is the byte 128, the tone swings 12 around it.
  std::vector<int> x(16000, 128);
  std::vector<int> tone = test::sineWave(8000, 440, 16000, 12);
  for (size_t i = 0; i < tone.size(); ++i) x[8000 + i] += tone[i];
  recogParam param;
  param.useWaveReject = 1;
  mlfClass mlf;
  prepared r = prepare(x, 16000, 8, param, mlf);
  EXPECT_EQ(r.error, "");
  EXPECT_TRUE(mlf.m_warning.empty());
  ASSERT_EQ(r.wave.size(), x.size());
  // Sample 100 lies in the silent half; after centring and mean removal it stays within one 8-bit
  // step of 0.
  EXPECT_LE(std::abs(r.wave[100]), 256) << "silence stays near 0";
}

TEST(WavePrepare, VolumeCheckFindingsBecomeWarningsOrRejectTheWave) {
  struct Case {
    const char* name;
    std::vector<int> wave;
    const char* message;  // "" for a usable wave
  } cases[] = {
      {"usable", usableWave(16000), ""},
      {"quiet", test::noiseWave(16000, 50, 1), TOO_QUIET},
      {"noisy", test::noiseWave(16000, 2000, 2), TOO_LOUD_BACKGROUND},
      {"saturated", test::piecewiseWave({{16000, 32000}}), SATURATED},
  };
  for (const Case& c : cases) {
    for (int reject : {0, 1}) {
      recogParam param;
      param.useWaveReject = reject;
      mlfClass mlf;
      prepared r = prepare(c.wave, 16000, 16, param, mlf);
      // A usable wave gives neither a warning nor an error, whether rejection is on or off.
      if (*c.message == '\0') {
        EXPECT_EQ(r.error, "") << c.name;
        EXPECT_TRUE(mlf.m_warning.empty()) << c.name;
        continue;
      }
      // Each fault yields exactly its own warning; only with rejection is it also thrown, and
      // otherwise the whole wave is kept.
      EXPECT_THAT(mlf.m_warning, ElementsAre(c.message)) << c.name << " " << reject;
      EXPECT_EQ(r.error, reject ? c.message : "") << c.name;
      if (!reject) {
        EXPECT_EQ(r.count, 16000) << c.name;
      }
    }
  }
}

TEST(WavePrepare, VolumeCheckReadsItsParameterFile) {
  scratchDir dir;
  recogParam param;
  // Raising the threshold for the loudest volume makes the usable tone read as too quiet.
  param.volCheckPrmFile = dir.write("vol.prm", "maxVolTh = 100000\n");
  mlfClass mlf;
  prepare(usableWave(16000), 16000, 16, param, mlf);
  EXPECT_THAT(mlf.m_warning, ElementsAre(TOO_QUIET));
}

TEST(WavePrepare, SubtractsTheSpectrumOfANarrowRangeOnlyWhenAllowed) {
  const std::vector<int> noisy = test::noiseWave(16000, 2000, 2);
  recogParam off;
  prepared kept = prepare(noisy, 16000, 16, off);
  EXPECT_THAT(kept.out, testing::Not(HasSubstr("Perform spectrum subtraction")));
  EXPECT_EQ(kept.count, 16000);
  // Without useSpecSubtraction the noise is kept as it is and useDescCandidateNum stays 1.
  EXPECT_EQ(off.useDescCandidateNum, 1);

  recogParam on;
  on.useSpecSubtraction = 1;
  prepared cleaned = prepare(noisy, 16000, 16, on);
  EXPECT_THAT(cleaned.out, HasSubstr("Perform spectrum subtraction...\n"));
  // The noise's narrow volume range triggers subtraction, which shortens the wave to 15887 samples
  // and sets useDescCandidateNum to 0.
  EXPECT_EQ(cleaned.count, 15887);
  EXPECT_EQ(cleaned.wave.size(), 15887u);
  EXPECT_EQ(on.useDescCandidateNum, 0);
  int n = 0;
  int* direct = spectrumSubtract(noisy.data(), 16000, 16000, &n);
  std::vector<int> expected(direct, direct + n);
  free(direct);
  // The expected wave is spectrumSubtract's own output minus its truncated mean.
  const long long mean = sumOf(expected) / n;
  for (int& v : expected) v -= static_cast<int>(mean);
  EXPECT_EQ(cleaned.wave, expected);

  recogParam wide;
  wide.useSpecSubtraction = 1;
  // The tone after silence has a wide range, so nothing is subtracted even when allowed.
  prepared speech = prepare(usableWave(16000), 16000, 16, wide);
  EXPECT_THAT(speech.out, testing::Not(HasSubstr("Perform spectrum subtraction")));
  EXPECT_EQ(wide.useDescCandidateNum, 1);
}

TEST(WavePrepare, RangeIsTheThirdLargestOverTheSecondSmallestOf25Frames) {
  // 26 blocks of 160 samples make 25 frames of two blocks each. Sorted frame volumes: one
  // half-silent frame, eleven at L, a mixed one, ten at H, and two louder ones; a tenth of
  // 25 is 2, so the range is H / L whatever the extremes are.
  auto wave = [](int low, int high) {
    std::vector<wavePiece> pieces{
        {160, 0}, {12 * 160, static_cast<double>(low)}, {11 * 160, static_cast<double>(high)}, {2 * 160, 30000}};
    return test::piecewiseWave(pieces);
  };
  struct Case {
    int low, high;
    bool subtracted;
  } cases[] = {{1000, 2300, true}, {1000, 2400, false}, {1000, 2350, true}, {1000, 2360, false}};
  for (const Case& c : cases) {
    recogParam param;
    param.useSpecSubtraction = 1;
    prepared r = prepare(wave(c.low, c.high), 16000, 16, param);
    EXPECT_EQ(r.out.find("Perform spectrum subtraction") != std::string::npos, c.subtracted) << c.high;
    EXPECT_EQ(param.useDescCandidateNum, c.subtracted ? 0 : 1) << c.high;
  }
}

TEST(WavePrepare, WavesTooShortToMeasureAreKept) {
  struct Case {
    int n, fs, count;
  } cases[] = {{0, 16000, 0}, {0, 8000, 0}, {1, 8000, 1}, {100, 16000, 100}, {479, 16000, 479}, {480, 16000, 480}};
  for (const Case& c : cases) {
    recogParam param;
    param.useSpecSubtraction = 1;
    std::vector<int> x(static_cast<size_t>(c.n), 7);
    prepared r = prepare(x, c.fs, 16, param);
    ASSERT_EQ(r.error, "") << c.n;
    EXPECT_EQ(r.count, c.count) << c.n;
    // Seven minus a mean of 7 leaves every sample at 0.
    for (int v : r.wave) EXPECT_EQ(v, 0) << c.n;  // a constant wave is all mean
  }
}

TEST(WavePrepare, RemovesTheMeanAndClampsWhatLeavesTheIntRange) {
  // Full-range samples whose mean is far from zero: taking it away pushes the other end
  // past the int range, where the sample stops at the limit.
  struct Case {
    const char* name;
    std::vector<int> x;
  };
  // With nearly every sample at one limit, the mean sits near that limit, so the lone sample at
  // the other limit leaves the int range once the mean is subtracted.
  std::vector<int> mostlyLow(1000, INT_MIN), mostlyHigh(1000, INT_MAX), mixed(1000);
  mostlyLow[3] = INT_MAX;
  mostlyHigh[500] = INT_MIN;
  // Values between -9000 and 11000, whose shifted values all stay in range.
  for (size_t i = 0; i < mixed.size(); ++i) mixed[i] = static_cast<int>(i * 7919 % 20001) - 9000;
  const Case cases[] = {{"mostly INT_MIN", mostlyLow}, {"mostly INT_MAX", mostlyHigh}, {"within range", mixed}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    recogParam param;
    prepared r = prepare(c.x, 16000, 16, param);
    ASSERT_EQ(r.count, static_cast<int>(c.x.size()));
    const long long mean = sumOf(c.x) / static_cast<long long>(c.x.size());
    for (size_t i = 0; i < c.x.size(); ++i) {
      // Computed in long long, then clamped to the int limits, as wavePrepare is expected to do.
      const long long want = std::min<long long>(INT_MAX, std::max<long long>(INT_MIN, c.x[i] - mean));
      ASSERT_EQ(r.wave[i], want) << "sample " << i;
    }
  }
}

// The frame volumes measured for the volume check, before the mean was taken away, are those
// of the wave returned (its median moves with it, the distances to it stay): whatever the
// mean, an odd or an even one, after a resampling or a change of depth, and for waves of no
// frame or one. None are kept once the wave changed otherwise.
TEST(WavePrepare, KeepsTheFrameVolumesOfTheWaveItReturns) {
  auto offset = [](std::vector<int> x, int by) {
    for (int& v : x) v += by;
    return x;
  };
  std::vector<int> full(1000, INT_MIN);
  full[3] = INT_MAX;
  struct Case {
    const char* name;
    std::vector<int> x;
    int fs, nbits, specSubtraction;
    bool kept;
  };
  // The offsets make the mean odd or even, positive or negative. The last two cases change the
  // wave beyond depth, rate and mean, and keep no volumes.
  const Case cases[] = {
      {"a tone", usableWave(16000), 16000, 16, 0, true},
      {"noise above zero", offset(test::noiseWave(16000, 2000, 3), 1237), 16000, 16, 0, true},
      {"noise below zero", offset(test::noiseWave(9999, 3000, 4), -4321), 16000, 16, 0, true},
      {"8 bits", offset(test::noiseWave(8000, 60, 5), 128), 16000, 8, 0, true},
      {"8000 Hz", offset(test::noiseWave(8000, 2000, 6), 77), 8000, 16, 0, true},
      {"one frame", offset(test::noiseWave(479, 2000, 7), 3), 16000, 16, 0, true},
      {"no frame", offset(test::noiseWave(100, 2000, 8), 3), 16000, 16, 0, true},
      {"a spectrum subtracted", test::noiseWave(16000, 2000, 2), 16000, 16, 1, false},
      {"samples that clip", full, 16000, 16, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    recogParam param;
    param.useSpecSubtraction = c.specSubtraction;
    prepared r = prepare(c.x, c.fs, c.nbits, param);
    ASSERT_EQ(r.error, "");
    if (!c.kept) {
      EXPECT_TRUE(r.volumes.empty());
      continue;
    }
    audioClass audio;
    // The volumes are measured again on the returned wave with audioClass's volume framing; a wave
    // with no frame expects an empty list.
    std::vector<int> measured(
        static_cast<size_t>(audio.getFrameNum(r.count, audioClass::VOLUME_FRAME_SIZE, audioClass::VOLUME_OVERLAP)));
    if (!measured.empty())
      frame2volume(r.wave.data(), r.count, audioClass::VOLUME_FRAME_SIZE, audioClass::VOLUME_OVERLAP, measured.data(),
                   1);
    EXPECT_EQ(r.volumes, measured);
  }
}

TEST(WavePrepare, RefusesDepthsAndRatesItCannotConvert) {
  struct Case {
    int fs, nbits;
    const char* message;
  } cases[] = {
      {16000, 24,
       "Error: nbits=24 is not supported; a wave must have 1 to 16 bits per sample\\. \\(line [0-9]+ of "
       "recogTaskPrepare\\)"},
      {16000, 0, "Error: nbits=0 is not supported.*"},
      {16000, -3, "Error: nbits=-3 is not supported.*"},
      {0, 16, "Error: fs=0 is not a sampling rate\\. \\(line [0-9]+ of recogTaskPrepare\\)"},
      {-8000, 16, "Error: fs=-8000 is not a sampling rate\\..*"},
  };
  for (const Case& c : cases) {
    recogParam param;
    // A usable wave, so only the depth or the rate can be refused; 24 bits, zero or negative
    // depths and zero or negative rates are all fatal.
    prepared r = prepare(usableWave(1600), c.fs, c.nbits, param);
    EXPECT_THAT(r.error, MatchesRegex(c.message)) << c.fs << " " << c.nbits;
  }
}

// ---- epdAndMfcc -------------------------------------------------------------------------------

namespace {

struct features {
  std::vector<float> values;
  // Set to -1 so a value the step never wrote stands out.
  int frameNum = -1, vecSize = -1, firstFrame = -1;
  std::string out;
  std::string error;
};

features epdAndMfcc(const recogParam& param, const std::vector<int>& x) {
  features f;
  tulim::test::envScope temp("temp", nullptr);
  testing::internal::CaptureStdout();
  try {
    // 16 kHz, 16-bit samples, 320-sample frames shifted by 160; the printed variant writes its
    // report to stdout, which is captured here.
    float* v = recogTask::epdAndMfccPrinted(featureSettingsOf(param), x.data(), static_cast<int>(x.size()), 16000, 16,
                                            320, 160, f.frameNum, f.vecSize, f.firstFrame);
    f.values.assign(v, v + static_cast<size_t>(f.frameNum) * static_cast<size_t>(f.vecSize));
    free(v);
  } catch (char* m) {
    f.error = m;
  }
  f.out = testing::internal::GetCapturedStdout();
  return f;
}

// The front end's own features of x[begin .. begin + count - 1].
std::vector<float> frontEnd(const std::string& cfg, const std::vector<int>& x, int begin, int count) {
  CMel mel;
  int frames = 0, size = 0;
  std::string report;
  // computeMfcc's frame count and report are not used; only its feature values are compared.
  mel.computeMfcc(x.data() + begin, 16000, 16, count, cfg.c_str(), &frames, &size, report);
  return mel.features;
}

// Speech of a 440 Hz tone between two silences, each `each` samples.
std::vector<int> speechBetweenSilences(int each) {
  // The tone fills the middle third: with each at 8000, samples 8000..15999.
  std::vector<int> x(static_cast<size_t>(3 * each), 0);
  std::vector<int> tone = test::sineWave(each, 440, 16000, 8000);
  std::copy(tone.begin(), tone.end(), x.begin() + each);
  return x;
}

}  // namespace

TEST(EpdAndMfcc, WithoutEndPointsTheWholeWaveGoesToTheFrontEnd) {
  scratchDir dir;
  recogParam param;
  param.featureConfigFile = dir.write("mfcc.cfg", "TARGETKIND = MFCC_E_D_A\n");
  const std::vector<int> x = test::sineWave(16000, 300, 16000, 4000);
  features f = epdAndMfcc(param, x);
  ASSERT_EQ(f.error, "");
  EXPECT_EQ(f.firstFrame, 0);
  EXPECT_EQ(f.vecSize, 39);
  // Without end points the whole 16000 samples are used: (16000 - 320) / 160 + 1 gives 99 frames,
  // while the printed end frame is 16000 / 160, which is 100.
  EXPECT_EQ(f.frameNum, 99);
  EXPECT_EQ(f.values, frontEnd(param.featureConfigFile, x, 0, 16000));
  EXPECT_THAT(f.out, MatchesRegex("[0-9]+\\.[0-9]{3} sec: EPD\n"
                                  "\twaveBeginIndex=0, waveEndIndex=15999\n"
                                  "\twaveBeginFrameId=0, waveEndFrameId=100\n"
                                  "[0-9]+\\.[0-9]{3} sec: Compute MFCC \\(cfgFile=" +
                                  param.featureConfigFile + "\\)\n"));
}

TEST(EpdAndMfcc, EndPointsKeepTheSpeechInWholeFrames) {
  scratchDir dir;
  recogParam param;
  param.useEpd = 1;
  param.featureConfigFile = dir.write("mfcc.cfg", "");
  const std::vector<int> x = speechBetweenSilences(8000);
  features f = epdAndMfcc(param, x);
  ASSERT_EQ(f.error, "");
  int begin = -1, end = -1, first = -1, last = -1;
  const size_t at = f.out.find("\twaveBeginIndex=");
  ASSERT_NE(at, std::string::npos);
  ASSERT_EQ(sscanf(f.out.c_str() + at, "\twaveBeginIndex=%d, waveEndIndex=%d\n\twaveBeginFrameId=%d, waveEndFrameId=%d",
                   &begin, &end, &first, &last),
            4);
  EXPECT_EQ(first, f.firstFrame);
  // The kept stretch starts on a frame boundary and ends at the last sample of the frame it names.
  EXPECT_EQ(begin, 160 * first);
  EXPECT_EQ(end, 160 * last + 319);
  // The tone lies in samples 8000 .. 15999; the detector's frames are 256 samples long.
  EXPECT_NEAR(f.firstFrame, 50, 3);
  EXPECT_NEAR(last, 100, 3);
  EXPECT_EQ(f.values, frontEnd(param.featureConfigFile, x, begin, end - begin + 1));
  // The features are the front end's over exactly that stretch, in 320-sample frames shifted by
  // 160.
  EXPECT_EQ(f.frameNum, (end - begin + 1 - 320) / 160 + 1);
}

TEST(EpdAndMfcc, EndPointsWithoutSpeechAreFatal) {
  scratchDir dir;
  recogParam param;
  param.useEpd = 1;
  param.featureConfigFile = dir.write("mfcc.cfg", "");
  // Zeros and a constant of 300 both hold no speech the detector accepts.
  for (const std::vector<int>& x : {std::vector<int>(16000, 0), std::vector<int>(16000, 300)}) {
    features f = epdAndMfcc(param, x);
    EXPECT_THAT(f.error,
                MatchesRegex("Error: End-point detection found no speech in the wave \\(sampleCount=[0-9]+\\)\\. "
                             "\\(line [0-9]+ of recogTaskPrepare\\)"));
  }
  // A wave no longer than the shortest speech segment (50 ms) is too short, loud or not.
  struct Case {
    size_t samples;
    const char* ms;
  };
  // At 16 kHz, 400 samples last 25 ms and 800 last 50 ms; 50 ms is not longer than 50 ms, so it
  // fails as well.
  for (const Case& c : {Case{0, "0"}, Case{400, "25"}, Case{800, "50"}}) {
    std::vector<int> x(c.samples);
    // A square wave of ±8000 that flips every 20 samples, loud enough to count as speech.
    for (size_t i = 0; i < x.size(); ++i) x[i] = (i / 20) % 2 ? 8000 : -8000;
    features f = epdAndMfcc(param, x);
    EXPECT_THAT(f.error, MatchesRegex(std::string("Error: the wave \\(samples in memory\\) is too short for end-point "
                                                  "detection: ") +
                                      c.ms + " ms \\(sampleCount=" + std::to_string(c.samples) +
                                      " at fs=16000\\); speech must last longer than 50 ms\\. \\(line [0-9]+ of "
                                      "recogTaskPrepare\\)"))
        << c.samples;
  }
}

TEST(EpdAndMfcc, WavesShorterThanAFrameAreFatalNamingTheWave) {
  // Without a frame the search would fail knowing only that it has no frames.
  scratchDir dir;
  recogParam param;
  param.featureConfigFile = dir.write("mfcc.cfg", "");
  for (const char* wave : {"", "short.wav"}) {
    param.wavFile = wave;
    // The message names wavFile, or "(samples in memory)" when it is empty.
    const std::string named = *wave ? wave : "\\(samples in memory\\)";
    // Anything below 320 samples, one frame window, is fatal, and the end points are still printed
    // first.
    for (int n : {0, 1, 100, 319}) {
      features f = epdAndMfcc(param, std::vector<int>(static_cast<size_t>(n), 5));
      EXPECT_THAT(f.error, MatchesRegex("Error: the wave " + named + " is too short for one feature frame: " +
                                        std::to_string(n) + " samples kept of " + std::to_string(n) +
                                        " \\(line [0-9]+ of recogTaskPrepare\\)"))
          << n;
      EXPECT_THAT(f.out, HasSubstr("\twaveBeginIndex=0, waveEndIndex=" + std::to_string(n - 1) + "\n")) << n;
    }
  }
  // Exactly 320 samples make one frame.
  features one = epdAndMfcc(param, std::vector<int>(320, 5));
  EXPECT_EQ(one.error, "");
  EXPECT_EQ(one.frameNum, 1);
}

TEST(EpdAndMfcc, AtMost40000Frames) {
  scratchDir dir;
  recogParam param;
  // 16-sample windows shifted by one sample: n samples make n - 15 frames.
  param.featureConfigFile = dir.write("fine.cfg", "WINDOWSIZE = 10000\nTARGETRATE = 625\nNUMCHANS = 4\n");
  const std::vector<int> x = test::noiseWave(40016, 3000, 9);
  // 40015 samples make exactly MAX_FRAME_NUM frames; one more sample makes one frame too many.
  features most = epdAndMfcc(param, std::vector<int>(x.begin(), x.end() - 1));
  EXPECT_EQ(most.error, "");
  EXPECT_EQ(most.frameNum, MAX_FRAME_NUM);
  features over = epdAndMfcc(param, x);
  EXPECT_EQ(over.error, "frameNum = 40001 > 40000, frameNum too big!");
}

namespace {

// Elapsed times and the error log's name masked.
std::string masked(const std::string& out) {
  // Elapsed times and the error log's timestamped path vary from run to run, so both are replaced
  // before outputs are compared.
  const std::string times = std::regex_replace(out, std::regex("[0-9]+\\.[0-9]{3} sec: "), "# sec: ");
  return std::regex_replace(times, std::regex("Saved error log at [^\n]*/error_[0-9]{8}_[0-9]{6}\\.log\\.\\.\\."),
                            "Saved error log at LOG...");
}

}  // namespace

// The step's report is what the step in line prints, and the step prints nothing itself.
TEST(EpdAndMfcc, ReportsWhatTheStepInLinePrints) {
  scratchDir dir;
  struct Case {
    int useEpd;
    std::string config;
    const char* reported;  // a line of the front end's in the report
  };
  const Case cases[] = {
      {1, dir.write("shared.cfg", "TRACE = 1\n"), "Warning: CMel: "},
      {0, dir.file("missing.cfg"), "Can't open config file "},
  };
  const std::vector<int> x = speechBetweenSilences(8000);
  for (const Case& c : cases) {
    recogParam param;
    param.useEpd = c.useEpd;
    param.featureConfigFile = c.config;
    std::string report;
    int frameNum = 0, vecSize = 0, firstFrame = 0;
    testing::internal::CaptureStdout();
    // The plain variant returns its lines in report and prints nothing; they must match what the
    // printed variant sends to stdout.
    free(recogTask::epdAndMfcc(featureSettingsOf(param), x.data(), static_cast<int>(x.size()), 16000, 16, 320, 160,
                               frameNum, vecSize, firstFrame, report));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << c.config;
    EXPECT_THAT(report, HasSubstr(c.reported + c.config));
    EXPECT_EQ(masked(report), masked(epdAndMfcc(param, x).out));
  }
}

// The lines the step reports before a fatal error are printed before the error is announced,
// where a step that printed as it went printed them.
TEST(EpdAndMfcc, PrintsItsLinesBeforeItsFatalErrorIsAnnounced) {
  scratchDir dir;
  // Error logs go to the scratch directory.
  tulim::test::envScope temp("temp", dir.path().c_str());
  const std::string shared = dir.write("shared.cfg", "TRACE = 1\nNUMCEPS 12\n");
  const std::string missing = dir.file("missing.cfg");
  struct Case {
    const char* name;
    std::string config;
    std::vector<int> wave;
    std::string lines;  // after the end points
    std::string error;  // a regular expression
  };
  const Case cases[] = {
      {"a key of another tool, then a line that cannot be read", shared, test::sineWave(16000, 300, 16000, 4000),
       "\twaveBeginIndex=0, waveEndIndex=15999\n\twaveBeginFrameId=0, waveEndFrameId=100\n"
       "Warning: CMel: " + shared + ", line 1: the key \"TRACE\" is not used by this front end; ignored\n",
       "CMel: " + shared + ", line 2: no '=' between a key and its value \\(line [0-9]+ of CMel\\)"},
      {"no configuration, then too short a wave", missing, std::vector<int>(100, 5),
       "\twaveBeginIndex=0, waveEndIndex=99\n\twaveBeginFrameId=0, waveEndFrameId=1\n"
       "Cannot open " + missing + " (line 129, file CMel)\nCan't open config file " + missing + " \n",
       "Error: the wave \\(samples in memory\\) is too short for one feature frame: 100 samples kept of 100 "
       "\\(line [0-9]+ of recogTaskPrepare\\)"},
  };
  for (const Case& c : cases) {
    recogParam param;
    param.featureConfigFile = c.config;
    int frameNum = 0, vecSize = 0, firstFrame = 0;
    std::string error;
    testing::internal::CaptureStdout();
    try {
      free(recogTask::epdAndMfccPrinted(featureSettingsOf(param), c.wave.data(), static_cast<int>(c.wave.size()),
                                        16000, 16, 320, 160, frameNum, vecSize, firstFrame));
    } catch (char* message) {
      error = message;
    }
    // The EPD line, the end points and the front end's lines come out before the error log is
    // announced, followed by the fatal message thrown.
    EXPECT_EQ(masked(testing::internal::GetCapturedStdout()),
              "# sec: EPD\n" + c.lines + "\nSaved error log at LOG...\n")
        << c.name;
    EXPECT_THAT(error, MatchesRegex(c.error)) << c.name;
  }
}
