/*
 * Tests the recogTask entry points that take a wave or a wave file: pitch and volume per syllable
 * node and phone, pitch and volume of a whole wave written to text files, features with and
 * without end-point detection, recognition over a net file, and audio event detection. Most tests
 * build an independent reference from lower-level calls, such as frame2volume, wave2pitch on a
 * rescaled copy, or CMel directly, and compare it with the task's result. fatalOf and stdoutOf
 * capture a thrown char* message and the printed output. netFileFixture writes a model set,
 * dictionary, net, front-end config and tone into one scratch directory that later tests reuse and
 * alter.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>

#include "CMel.h"
#include "audioClass.h"
#include "fatalCatch.h"
#include "mlfClass.h"
#include "modelSetFixture.h"
#include "numericUtil.h"
#include "pitchTemplate.h"
#include "recogTask.h"
#include "signalTemplate.h"
#include "testFiles.h"
#include "toneFixture.h"
#include "waveFileFixture.h"

using namespace tulim;
using testing::HasSubstr;
using testing::MatchesRegex;
using tulim::test::envScope;
using tulim::test::readFile;
using tulim::test::scratchDir;

namespace {

// The fatal message of f ("" when it returns), its standard output dropped.
std::string fatalOf(const std::function<void()>& f) {
  // temp is held at nullptr while f runs; the test that checks the saved error log sets it to its
  // scratch directory instead.
  envScope temp("temp", nullptr);
  std::string message;
  testing::internal::CaptureStdout();
  try {
    f();
  } catch (char* m) {
    message = m;
  }
  // The capture must be ended even though its text is dropped, since gtest allows only one stdout
  // capturer at a time.
  testing::internal::GetCapturedStdout();
  return message;
}

// The standard output of f.
std::string stdoutOf(const std::function<void()>& f) {
  testing::internal::CaptureStdout();
  try {
    f();
  } catch (...) {
    testing::internal::GetCapturedStdout();
    throw;
  }
  return testing::internal::GetCapturedStdout();
}

// The pitch parameters the recognition core hands over: ACF at 16000 Hz and 16 bits, no
// volume or clarity thresholds.
ptParam corePitchParam() {
  ptParam p;
  // ptParamSet prints while it fills p; that text is captured and dropped.
  testing::internal::CaptureStdout();
  audioClass().ptParamSet(p, 16000, 16, 1, nullptr);
  testing::internal::GetCapturedStdout();
  p.useVolThreshold = 0;
  p.useClarityThreshold = 0;
  return p;
}

// Silence, a tone and silence again, with a DC offset so that the mean removal matters.
std::vector<int> quietToneWithOffset(int n, double freq, int amplitude, int offset) {
  std::vector<int> x = test::sineWave(n, freq, 16000, amplitude);
  // With amplitude 300 and offset 500, the samples stay between 200 and 800 and never cross zero.
  for (int& v : x) v += offset;
  return x;
}

// The tracker's view of the wave written out from the description: the truncated mean
// removed and the largest magnitude brought to 2^(nbits - 1).
std::vector<int> referenceFullScale(const std::vector<int>& x, int nbits) {
  long long sum = 0;
  for (int v : x) sum += v;
  // Integer division truncates toward zero, so a sum of 1001 over 2 samples gives a mean of 500.
  const long long mean = sum / static_cast<long long>(x.size());
  long long m = 0;
  // m is the largest distance from the mean; the sample with that distance lands on plus or minus
  // 2^(nbits - 1).
  for (int v : x) m = std::max(m, std::llabs(v - mean));
  std::vector<int> out;
  for (int v : x) {
    // For nbits 16 the factor is 32768 / m, so v - mean = m gives 32768 and v - mean = -m gives
    // -32768.
    const double scaled = static_cast<double>(v - mean) * (std::pow(2.0, nbits) / 2) / static_cast<double>(m);
    // Rounds halves away from zero: 2.5 becomes 3 and -2.5 becomes -3.
    out.push_back(static_cast<int>(scaled > 0 ? std::trunc(scaled + 0.5) : std::trunc(scaled - 0.5)));
  }
  return out;
}

// One reference value per frame, indexed by frame number like the spans of nodes and phones.
struct framesOf {
  std::vector<float> volume, pitch;
};

framesOf referenceFrames(const std::vector<int>& x, const ptParam& param) {
  const int n = static_cast<int>(x.size());
  // The frame count comes from the same getFrameNum the task would use, so both sides see the same
  // number of frames.
  const int frameNum = audioClass().getFrameNum(n, param.frameSize, param.overlap);
  framesOf f{std::vector<float>(frameNum), std::vector<float>(frameNum)};
  // Volume is taken from the samples as given, not from the scaled copy.
  frame2volume(x.data(), n, param.frameSize, param.overlap, f.volume.data(), 1);
  std::vector<int> scaled = referenceFullScale(x, param.nbits);
  // The tracker gets its own copy, because it may change the record it is handed (see the minPitch
  // check below).
  ptParam p = param;
  wave2pitch<float>(scaled.data(), n, p, f.pitch.data(), nullptr, nullptr, nullptr);
  return f;
}

// Builds a node over the inclusive frames first..last, with one phone for each pair of the
// inclusive span.
sylInfo node(int first, int last, const std::vector<std::pair<int, int>>& phones) {
  sylInfo s;
  s.frameId[0] = first;
  s.frameId[1] = last;
  s.volume = {-7.0f};  // stale values the computation must replace
  for (const auto& span : phones) {
    phoneInfo p;
    p.frameId[0] = span.first;
    p.frameId[1] = span.second;
    p.pitch = {-7.0f};
    s.phone.push_back(p);
  }
  return s;
}

// Picks values by index: slice(v, {3, 4}) gives {v[3], v[4]}.
std::vector<float> slice(const std::vector<float>& v, std::vector<int> at) {
  std::vector<float> out;
  for (int i : at) out.push_back(v[static_cast<size_t>(i)]);
  return out;
}

// A 16000 Hz, 16-bit mono wave file of the samples.
std::string waveFile(const scratchDir& dir, const std::string& name, const std::vector<int>& samples) {
  // Returns the path of the written file, so it can be passed straight to a reader.
  return dir.write(name, test::pcmWaveBytes(1, 16000, 16, test::pcm16Bytes(samples)));
}

}  // namespace

// ---- Pitch and volume per node and phone ----------------------------------------------------

TEST(SylPitchVolume, NodesAndPhonesTakeTheFramesTheySpan) {
  // A tone that swells: every frame has its own volume.
  std::vector<int> wave = quietToneWithOffset(16000, 200.0, 300, 500);
  // The factor 1 + i / 160 rises by one every 160 samples, from 1 at sample 0 to 100 at sample
  // 15999. This takes the swing of 300 around the offset to at most 30000, still within 16 bits.
  for (size_t i = 0; i < wave.size(); ++i) wave[i] = 500 + (wave[i] - 500) * static_cast<int>(1 + i / 160);
  ptParam param = corePitchParam();
  framesOf ref = referenceFrames(wave, param);
  // Offset 40 plus the last frame used, o + 51, needs index 91, so at least 92 frames.
  ASSERT_GE(ref.pitch.size(), 92u);
  // Distinct volumes make a node that takes the wrong frames fail the comparison.
  ASSERT_NE(ref.volume[5], ref.volume[50]);

  struct Case {
    const char* what;
    int offset;  // first frame of the detected speech
  } cases[] = {{"speech from the first frame", 0}, {"speech detected from frame 40 on", 40}};
  for (const Case& c : cases) {
    const int o = c.offset;
    mlfClass result;
    // Node 0 spans three frames, split between a two-frame phone and a one-frame phone.
    result.m_syl.push_back(node(o, o + 2, {{o, o + 1}, {o + 2, o + 2}}));
    result.m_syl.push_back(node(o + 3, o + 4, {{o + 3, o + 4}}));
    // A gap in a label file's segmentation: the frames between are nobody's.
    result.m_syl.push_back(node(o + 50, o + 51, {{o + 50, o + 51}}));
    // Each node and each phone gets one pitch and one volume per frame of its inclusive span.
    recogTask().sylPitchVolume(wave.data(), static_cast<int>(wave.size()), param, result);

    // Three values for the span o..o+2: both ends count.
    EXPECT_EQ(result.m_syl[0].volume, slice(ref.volume, {o, o + 1, o + 2})) << c.what;
    EXPECT_EQ(result.m_syl[0].pitch, slice(ref.pitch, {o, o + 1, o + 2})) << c.what;
    EXPECT_EQ(result.m_syl[1].volume, slice(ref.volume, {o + 3, o + 4})) << c.what;
    EXPECT_EQ(result.m_syl[1].pitch, slice(ref.pitch, {o + 3, o + 4})) << c.what;
    EXPECT_EQ(result.m_syl[2].volume, slice(ref.volume, {o + 50, o + 51})) << c.what;
    EXPECT_EQ(result.m_syl[0].phone[0].pitch, slice(ref.pitch, {o, o + 1})) << c.what;
    EXPECT_EQ(result.m_syl[0].phone[1].pitch, slice(ref.pitch, {o + 2})) << c.what;
    EXPECT_EQ(result.m_syl[1].phone[0].volume, slice(ref.volume, {o + 3, o + 4})) << c.what;
    EXPECT_EQ(result.m_syl[2].phone[0].pitch, slice(ref.pitch, {o + 50, o + 51})) << c.what;
  }
}

TEST(SylPitchVolume, QuietToneIsTrackedAtItsPitchAfterScalingToFullRange) {
  // Amplitude 300 on an offset of 500: only the scaled copy reaches the tracker.
  std::vector<int> wave = quietToneWithOffset(16000, 200.0, 300, 500);
  ptParam param = corePitchParam();
  const float minPitchBefore = param.minPitch;
  mlfClass result;
  // A node over frames 0..59 with no phones: only the node's own pitch and volume are checked.
  result.m_syl.push_back(node(0, 59, {}));
  recogTask().sylPitchVolume(wave.data(), static_cast<int>(wave.size()), param, result);
  EXPECT_EQ(param.minPitch, minPitchBefore);  // the caller's record is not narrowed by the tracker

  // The tracker reports pitch in semitones, so the 200 Hz tone is converted the same way.
  const float expected = audioClass().freq2semitone(200.0f);
  int voiced = 0;
  for (float p : result.m_syl[0].pitch)
    if (p != 0) {
      ++voiced;
      EXPECT_NEAR(p, expected, 0.3f);
    }
  // More than 50 of the 60 frames must be voiced at the tone's pitch.
  EXPECT_GT(voiced, 50);
  // Volume is measured on the samples as given: the sum of |x - median| of a 300 tone.
  EXPECT_GT(result.m_syl[0].volume[10], 300.0f);
  EXPECT_LT(result.m_syl[0].volume[10], 300.0f * 512);
}

TEST(SylPitchVolume, FramesBeyondTheWaveRepeatItsLastFrame) {
  // 1600 samples give only a few frames, so the spans below easily run past the last one.
  std::vector<int> wave = quietToneWithOffset(1600, 200.0, 3000, 0);
  ptParam param = corePitchParam();
  framesOf ref = referenceFrames(wave, param);
  const int frameNum = static_cast<int>(ref.volume.size());
  ASSERT_GT(frameNum, 0);

  mlfClass result;
  // The phone reaches four frames past the end of the wave and past its own node.
  result.m_syl.push_back(node(0, frameNum - 2, {{0, frameNum + 3}}));
  // The whole span frameNum-1..frameNum+2 is four frames, all at or beyond the last frame.
  result.m_syl.push_back(node(frameNum - 1, frameNum + 2, {}));
  recogTask().sylPitchVolume(wave.data(), static_cast<int>(wave.size()), param, result);

  const std::vector<int> last(4, frameNum - 1);
  EXPECT_EQ(result.m_syl[1].volume, slice(ref.volume, last));
  EXPECT_EQ(result.m_syl[1].pitch, slice(ref.pitch, last));
  const std::vector<float>& phonePitch = result.m_syl[0].phone[0].pitch;
  // 0..frameNum+3 is frameNum + 4 frames, and each of them gets a value.
  ASSERT_EQ(phonePitch.size(), static_cast<size_t>(frameNum + 4));
  // The phone's final value, which lies past the wave, equals the pitch of the last real frame.
  EXPECT_EQ(phonePitch.back(), ref.pitch.back());
}

// A constant wave has no range to scale, and the short and empty waves give no frame at all.
TEST(SylPitchVolume, ConstantOrTooShortWavesGiveZerosWithoutFailing) {
  struct Case {
    const char* what;
    std::vector<int> wave;
  } cases[] = {
      {"constant", std::vector<int>(4000, 1234)},
      {"shorter than a frame", std::vector<int>(100, 50)},
      {"empty", {}},
  };
  ptParam param = corePitchParam();
  for (const Case& c : cases) {
    mlfClass result;
    result.m_syl.push_back(node(0, 2, {{0, 2}}));
    result.m_syl.push_back(node(3, 2, {}));  // an empty span takes no frame
    // For the empty case data() may be null; the length passed is 0.
    recogTask().sylPitchVolume(c.wave.data(), static_cast<int>(c.wave.size()), param, result);
    // A span of three frames still gets three values, each zero.
    EXPECT_EQ(result.m_syl[0].pitch, std::vector<float>(3, 0.0f)) << c.what;
    EXPECT_EQ(result.m_syl[0].volume, std::vector<float>(3, 0.0f)) << c.what;
    EXPECT_EQ(result.m_syl[0].phone[0].pitch, std::vector<float>(3, 0.0f)) << c.what;
    EXPECT_TRUE(result.m_syl[1].volume.empty()) << c.what;
  }
}

TEST(SylPitchVolume, ExtremeSpansNeitherWrapNorOverflow) {
  std::vector<int> wave = quietToneWithOffset(1600, 200.0, 3000, 0);
  ptParam param = corePitchParam();
  // Reversed from the largest to the smallest frame: no frame, not the two an int wraps to.
  mlfClass reversed;
  // INT_MIN - INT_MAX + 1 computed in int would wrap to 2, which is the two frames the existing
  // comment rules out.
  reversed.m_syl.push_back(node(INT_MAX, INT_MIN, {{INT_MAX, INT_MIN}, {0, 1}}));
  recogTask().sylPitchVolume(wave.data(), static_cast<int>(wave.size()), param, reversed);
  EXPECT_TRUE(reversed.m_syl[0].volume.empty());
  EXPECT_TRUE(reversed.m_syl[0].phone[0].pitch.empty());
  // The ordinary phone 0..1 after the reversed one still gets its two frames.
  EXPECT_EQ(reversed.m_syl[0].phone[1].pitch.size(), 2u);

  // The node INT_MIN..INT_MAX covers 2^32 frames, and the phone -1..INT_MAX covers 2^31 + 1
  // frames; each is more than INT_MAX, so both are fatal. In both messages "node 1" is the index
  // of c.syl in m_syl.
  struct Case {
    const char* what;
    sylInfo syl;
    const char* message;
  } cases[] = {
      {"node", node(INT_MIN, INT_MAX, {}),
       "sylPitchVolume: node 1 spans frames -2147483648..2147483647, more than 2147483647 frames \\(line [0-9]+ of "
       "recogTaskVariants\\)"},
      {"phone", node(0, 9, {{-1, INT_MAX}}),
       "sylPitchVolume: a phone of node 1 spans frames -1..2147483647, more than 2147483647 frames .*"},
  };
  for (const Case& c : cases) {
    mlfClass result;
    result.m_syl.push_back(node(0, 2, {{0, 2}}));
    result.m_syl.push_back(c.syl);
    EXPECT_THAT(fatalOf([&] { recogTask().sylPitchVolume(wave.data(), static_cast<int>(wave.size()), param, result); }),
                MatchesRegex(c.message))
        << c.what;
    // The first node keeps its stale value, so every span is checked before any node is filled.
    EXPECT_EQ(result.m_syl[0].volume, std::vector<float>{-7.0f}) << c.what;  // no node was touched
  }
}

// ---- Pitch and volume of a whole wave --------------------------------------------------------

TEST(WavePitchVolume, WritesIntegerVolumesAndThePitchTrackAsOneLineEach) {
  scratchDir dir;
  std::vector<int> wave = quietToneWithOffset(8000, 250.0, 2000, -100);
  ptParam param = corePitchParam();
  // Pitch and volume go to two separate files in the scratch directory.
  recogTask().wavePitchVolume(wave.data(), static_cast<int>(wave.size()), param, dir.file("p.txt"), dir.file("v.txt"));

  const int n = static_cast<int>(wave.size());
  const int frameNum = audioClass().getFrameNum(n, param.frameSize, param.overlap);
  std::vector<int> vol(frameNum);
  // The reference volumes are integers here, which is how the file is expected to print them.
  frame2volume(wave.data(), n, param.frameSize, param.overlap, vol.data(), 1);
  std::string volumes;
  // Each volume is followed by one space, and the line ends with a single newline.
  for (int v : vol) volumes += std::to_string(v) + " ";
  EXPECT_EQ(readFile(dir.file("v.txt")), volumes + "\n");

  std::istringstream pitchLine(readFile(dir.file("p.txt")));
  std::vector<double> pitch;
  // The pitch line is read as whitespace-separated numbers, one per frame.
  for (double v; pitchLine >> v;) pitch.push_back(v);
  ASSERT_EQ(static_cast<int>(pitch.size()), frameNum);
  // Only the interior frames 2..frameNum-3 are held to 250 Hz within 0.3 semitone.
  for (int i = 2; i < frameNum - 2; ++i) EXPECT_NEAR(pitch[i], audioClass().freq2semitone(250.0f), 0.3) << i;
}

TEST(WavePitchVolumeDeathTest, UnopenableOutputEndsTheProcess) {
  std::vector<int> wave = quietToneWithOffset(4000, 250.0, 2000, 0);
  ptParam param = corePitchParam();
  // Exit code 1 is required; the empty pattern matches any standard error.
  EXPECT_EXIT(recogTask().wavePitchVolume(wave.data(), 4000, param, "/nonexistent/dir/p.txt", "/nonexistent/dir/v.txt"),
              testing::ExitedWithCode(1), "");
}

TEST(WavFilePitchVolume, ReadsSixteenAndEightKilohertzFilesLikeTheirSamples) {
  scratchDir dir;
  recogTask task;
  ptParam param = corePitchParam();
  std::vector<int> wave = quietToneWithOffset(6000, 220.0, 5000, 0);
  task.wavFilePitchVolume(waveFile(dir, "a.wav", wave), param, dir.file("p.txt"), dir.file("v.txt"));
  task.wavePitchVolume(wave.data(), static_cast<int>(wave.size()), param, dir.file("p0.txt"), dir.file("v0.txt"));
  // A 16-bit mono file at 16000 Hz must give byte-identical files to its samples passed directly.
  EXPECT_EQ(readFile(dir.file("p.txt")), readFile(dir.file("p0.txt")));
  EXPECT_EQ(readFile(dir.file("v.txt")), readFile(dir.file("v0.txt")));

  // 8-bit data are unsigned bytes, silence at 128: they are heard as the wave preparation
  // hears them, centred and brought to 16 bits.
  std::string bytes;
  std::vector<int> centred;
  for (int v : test::sineWave(4000, 220.0, 8000, 100)) {
    // Byte 128 + v: for v = -100 the byte is 28 and the centred sample is -25600.
    bytes += static_cast<char>(128 + v);
    centred.push_back(v * 256);
  }
  task.wavFilePitchVolume(dir.write("b.wav", test::pcmWaveBytes(1, 8000, 8, bytes)), param, dir.file("p8.txt"),
                          dir.file("v8.txt"));
  // The reference passes the centred samples with the same param as the file read.
  task.wavePitchVolume(centred.data(), 4000, param, dir.file("p80.txt"), dir.file("v80.txt"));
  EXPECT_EQ(readFile(dir.file("v8.txt")), readFile(dir.file("v80.txt")));
  EXPECT_EQ(readFile(dir.file("p8.txt")), readFile(dir.file("p80.txt")));
}

TEST(WavFilePitchVolume, HearsStereoAndExtensibleFilesAsTheirMonoMix) {
  scratchDir dir;
  recogTask task;
  ptParam param = corePitchParam();
  std::vector<int> mono = quietToneWithOffset(6000, 220.0, 5000, 0);
  // The channels differ by a swelling offset: their mean is the tone.
  std::vector<int> stereo;
  for (size_t i = 0; i < mono.size(); ++i) {
    // d runs 0..399 and repeats; the left channel gets +d and the right -d, so (left + right) / 2
    // is exactly mono[i].
    const int d = static_cast<int>(i % 400);
    stereo.push_back(mono[i] + d);
    stereo.push_back(mono[i] - d);
  }
  const std::string monoData = test::pcm16Bytes(mono);
  const std::string files[] = {
      dir.write("s.wav", test::pcmWaveBytes(2, 16000, 16, test::pcm16Bytes(stereo))),
      dir.write("x.wav", test::waveFileBytes({test::chunkBytes("fmt ", test::extensibleFmtBody(1, 16000, 16, 1)),
                                              test::chunkBytes("data", monoData)})),
  };
  // The reference files are written once; each file read below overwrites p.txt and v.txt before
  // they are compared.
  task.wavePitchVolume(mono.data(), static_cast<int>(mono.size()), param, dir.file("p0.txt"), dir.file("v0.txt"));
  for (const std::string& file : files) {
    task.wavFilePitchVolume(file, param, dir.file("p.txt"), dir.file("v.txt"));
    EXPECT_EQ(readFile(dir.file("v.txt")), readFile(dir.file("v0.txt"))) << file;
    EXPECT_EQ(readFile(dir.file("p.txt")), readFile(dir.file("p0.txt"))) << file;
  }
}

TEST(WavFilePitchVolume, RefusesMissingFilesAndUnsupportedFormats) {
  scratchDir dir;
  ptParam param = corePitchParam();
  recogTask task;
  // 44100 Hz is outside the accepted 8000 and 16000.
  const std::string rate = dir.write("r.wav", test::pcmWaveBytes(1, 44100, 16, test::pcm16Bytes({1, 2, 3, 4})));
  // 12 bytes are four 24-bit samples, a depth the reader rejects.
  const std::string depth = dir.write("d.wav", test::pcmWaveBytes(1, 16000, 24, std::string(12, '\1')));
  struct Case {
    std::string file;
    std::string message;
  } cases[] = {
      {dir.file("none.wav"), "Can't open wave file .*none\\.wav \\(line 24 in audioFile\\)"},
      {rate, "fs=44100 and nbits=16 of \".*r\\.wav\", but we require fs=8000 or 16000\\. \\(line [0-9]+ of "
             "recogTaskVariants\\)"},
      {depth, "Wave file .*d\\.wav has 24 bits per sample; only 8 and 16 bits can be read .*"},
  };
  for (const Case& c : cases)
    EXPECT_THAT(fatalOf([&] { task.wavFilePitchVolume(c.file, param, dir.file("p.txt"), dir.file("v.txt")); }),
                MatchesRegex(c.message));
}

// ---- Features of a wave file -------------------------------------------------------------------

namespace {

std::vector<float> directMfcc(const std::vector<int>& x, int begin, int end, const std::string& cfg, int& frames,
                              int& dim) {
  CMel mel;
  std::string report;
  // The count end - begin + 1 makes end inclusive, matching the EPD pair the task prints. The
  // frame count and dimension come back through frames and dim, and the report is dropped.
  mel.computeMfcc(x.data() + begin, 16000, 16, end - begin + 1, cfg.c_str(), &frames, &dim, report);
  return mel.features;
}

// 0.3 s of silence, 0.5 s of a loud tone, 0.3 s of silence.
std::vector<int> silenceToneSilence() {
  // 4800 zeros, 8000 tone samples and 4800 zeros total 17600 samples, indices 0..17599.
  std::vector<int> x(4800, 0);
  std::vector<int> tone = test::sineWave(8000, 300.0, 16000, 10000);
  x.insert(x.end(), tone.begin(), tone.end());
  x.insert(x.end(), 4800, 0);
  return x;
}

// End-point detection on, the end points saved into dir, the default front end.
recogParam savingEpdParam(const scratchDir& dir) {
  recogParam param;
  param.useEpd = 1;
  param.outputDir = dir.path();
  param.featureConfigFile = dir.write("hcopy.cf", "TARGETKIND = MFCC_E_D_A\n");
  return param;
}

}  // namespace

// Without EPD the whole wave is reported and used.
TEST(WavFile2mfcc, WithoutEpdTakesTheWholeWave) {
  scratchDir dir;
  std::vector<int> wave = silenceToneSilence();
  recogParam param;
  param.featureConfigFile = dir.write("hcopy.cf", "TARGETKIND = MFCC_E_D_A\n");
  int frames = 0, dim = 0;
  std::vector<float> f;
  EXPECT_THAT(stdoutOf([&] { f = recogTask().wavFile2mfcc(waveFile(dir, "w.wav", wave), param, frames, dim); }),
              HasSubstr("\tEPD: [0, 17599]\n"));
  int refFrames = 0, refDim = 0;
  std::vector<float> ref = directMfcc(wave, 0, 17599, param.featureConfigFile, refFrames, refDim);
  EXPECT_EQ(frames, refFrames);
  // MFCC_E_D_A from the config yields 39 values per frame.
  EXPECT_EQ(dim, 39);
  EXPECT_EQ(f, ref);
  // No end-point file exists when EPD is off and no output directory is set.
  EXPECT_FALSE(std::ifstream(dir.file("endPoint.txt")).good());
}

// The front end's lines come after the end points and before the announcement of its fatal
// error, as they were printed when the front end printed them itself.
TEST(WavFile2mfcc, PrintsTheFrontEndsLinesBeforeItsFatalError) {
  scratchDir dir;
  // temp points at the scratch directory, which is where the error log is expected below.
  envScope temp("temp", dir.path().c_str());
  recogParam param;
  param.featureConfigFile = dir.write("shared.cf", "TRACE = 1\nNUMCEPS 12\n");
  const std::string wave = waveFile(dir, "w.wav", silenceToneSilence());
  int frames = 0, dim = 0;
  std::string error;
  const std::string out = stdoutOf([&] {
    try {
      recogTask().wavFile2mfcc(wave, param, frames, dim);
    } catch (char* message) {
      error = message;
    }
  });
  // The order is fixed: the EPD line, the front end's warning, a blank line, then the log
  // announcement.
  EXPECT_THAT(out, MatchesRegex("\tEPD: \\[0, 17599\\]\n"
                                "Warning: CMel: " + param.featureConfigFile +
                                ", line 1: the key \"TRACE\" is not used by this front end; ignored\n"
                                "\nSaved error log at " + dir.path() + "/error_[0-9_]+\\.log\\.\\.\\.\n"));
  EXPECT_THAT(error, HasSubstr("line 2: no '='"));
}

TEST(WavFile2mfcc, AFullDiskUnderTheEndPointFileIsFatal) {
  scratchDir dir;
  recogParam param = savingEpdParam(dir);
  // Writes to endPoint.txt go through to /dev/full and fail with ENOSPC.
  ASSERT_EQ(symlink("/dev/full", dir.file("endPoint.txt").c_str()), 0);
  const std::string wave = waveFile(dir, "w.wav", silenceToneSilence());
  int frames = 0, dim = 0;
  std::string error;
  // The printed output is captured only to keep it out of the test log.
  stdoutOf([&] { error = tulim::test::fatalMessage([&] { recogTask().wavFile2mfcc(wave, param, frames, dim); }); });
  EXPECT_THAT(error, MatchesRegex("Cannot write file " + dir.file("endPoint.txt") + ": No space left on device \\(line [0-9]+ of utility\\)"));
}

TEST(WavFile2mfcc, WithEpdCutsToTheSpeechAndSavesTheEndPoints) {
  scratchDir dir;
  std::vector<int> wave = silenceToneSilence();
  recogParam param = savingEpdParam(dir);
  int frames = 0, dim = 0;
  std::vector<float> f;
  const std::string out =
      stdoutOf([&] { f = recogTask().wavFile2mfcc(waveFile(dir, "w.wav", wave), param, frames, dim); });

  // The detector's 256-sample frames: the tone covers frames 19 .. 49; each stands for its
  // centre sample 256 i + 127.
  std::istringstream saved(readFile(dir.file("endPoint.txt")));
  int begin = -1, end = -1;
  // The file holds two integers, the first and last sample of the detected speech.
  saved >> begin >> end;
  // Exactly begin, a tab and end, with no newline.
  EXPECT_EQ(readFile(dir.file("endPoint.txt")), std::to_string(begin) + "\t" + std::to_string(end));
  // Frame 19 has centre 256 * 19 + 127 = 4991, and frame 49 has 12671; both fall within 300 of the
  // tone's edges at 4800 and 12800.
  EXPECT_EQ((begin - 127) % 256, 0);
  EXPECT_EQ((end - 127) % 256, 0);
  EXPECT_NEAR(begin, 4800, 300);
  EXPECT_NEAR(end, 12800, 300);
  EXPECT_THAT(out, HasSubstr(strFormat("\tEPD: [%d, %d]\n", begin, end)));
  EXPECT_THAT(out, HasSubstr("\t===> Saved " + dir.file("endPoint.txt") + "\n"));

  int refFrames = 0, refDim = 0;
  // The features must equal CMel run directly on just the samples begin..end.
  std::vector<float> ref = directMfcc(wave, begin, end, param.featureConfigFile, refFrames, refDim);
  EXPECT_EQ(frames, refFrames);
  EXPECT_EQ(f, ref);
}

TEST(WavFile2mfcc, RefusesSilenceUnderEpdAndMoreThanFortyThousandFrames) {
  scratchDir dir;
  recogParam param;
  param.useEpd = 1;
  int frames = 0, dim = 0;
  // One second of zeros leaves EPD no speech to find.
  const std::string silent = waveFile(dir, "s.wav", std::vector<int>(16000, 0));
  EXPECT_THAT(fatalOf([&] { recogTask().wavFile2mfcc(silent, param, frames, dim); }),
              MatchesRegex("Error: no speech segment found in wave file .*s\\.wav "
                           "\\(line [0-9]+ of recogTaskVariants\\)"));

  // One frame per sample: 40000 frames pass, 40001 do not.
  param.useEpd = 0;
  param.featureConfigFile =
      dir.write("c.cf", "USEHAMMING = F\nWINDOWSIZE = 1000\nTARGETRATE = 625\nTARGETKIND = MFCC\n");
  // 40000 samples give 40000 frames, just at the limit.
  const std::string limit = waveFile(dir, "l.wav", test::noiseWave(40000, 1000, 3));
  const std::string over = waveFile(dir, "o.wav", test::noiseWave(40001, 1000, 3));
  std::vector<float> f;
  stdoutOf([&] { f = recogTask().wavFile2mfcc(limit, param, frames, dim); });
  EXPECT_EQ(frames, 40000);
  // The features are laid out as frames times dim floats.
  EXPECT_EQ(f.size(), 40000u * dim);
  // One frame over the limit is fatal, with this exact message.
  EXPECT_EQ(fatalOf([&] { recogTask().wavFile2mfcc(over, param, frames, dim); }),
            "Error: frameNum = 40001 > 40000, frameNum too big! (line 1236 in recogTask)");
}

TEST(WavFile2mfcc, HearsStereoEightBitAndExtensibleFilesAsTheirSixteenBitMonoMix) {
  scratchDir dir;
  recogParam param = savingEpdParam(dir);
  // Silence, a tone and silence in 8 bits (a DC offset on the silence), and the same as the
  // 16-bit samples the wave preparation makes of it.
  std::vector<int> mono;
  std::string bytes8;
  for (int v : silenceToneSilence()) {
    // Silence maps to 129, not 128, which is the DC offset. A tone sample of 10000 becomes byte
    // 228, and any v between -99 and 99 becomes 129.
    const int u = 128 + (v / 100 == 0 ? 1 : v / 100);
    bytes8 += static_cast<char>(u);
    // The 16-bit equivalent: (129 - 128) * 256 = 256 for silence.
    mono.push_back((u - 128) * 256);
  }
  std::vector<int> stereo;
  for (size_t i = 0; i < mono.size(); ++i) {
    // Channels at +5 and -5 average back to the mono sample.
    stereo.push_back(mono[i] + 5);
    stereo.push_back(mono[i] - 5);
  }
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"8-bit", test::pcmWaveBytes(1, 16000, 8, bytes8)},
      {"stereo", test::pcmWaveBytes(2, 16000, 16, test::pcm16Bytes(stereo))},
      {"extensible", test::waveFileBytes({test::chunkBytes("fmt ", test::extensibleFmtBody(1, 16000, 16, 1)),
                                          test::chunkBytes("data", test::pcm16Bytes(mono))})},
  };
  int refFrames = 0, refDim = 0;
  std::vector<float> ref;
  // The reference is a 16-bit mono file of the same samples, run with the same parameters and
  // output directory.
  const std::string refOut =
      stdoutOf([&] { ref = recogTask().wavFile2mfcc(waveFile(dir, "m.wav", mono), param, refFrames, refDim); });
  // Kept, because each case below rewrites endPoint.txt in the same directory.
  const std::string refEnds = readFile(dir.file("endPoint.txt"));
  ASSERT_GT(refFrames, 0);
  for (const Case& c : cases) {
    int frames = 0, dim = 0;
    std::vector<float> f;
    const std::string out =
        stdoutOf([&] { f = recogTask().wavFile2mfcc(dir.write("c.wav", c.bytes), param, frames, dim); });
    // The whole printed output must match, including the EPD line and the saved-file line.
    EXPECT_EQ(out, refOut) << c.what;
    EXPECT_EQ(readFile(dir.file("endPoint.txt")), refEnds) << c.what;
    EXPECT_EQ(frames, refFrames) << c.what;
    EXPECT_EQ(f, ref) << c.what;
  }
}

// ---- Recognition over a net file ---------------------------------------------------------------

namespace {

std::string netText(const strVec& nodes, const std::vector<std::pair<int, int>>& links) {
  // Nodes and links counts first, then one I= line per node and one J= line per link with its
  // start and end nodes, all tab-separated.
  std::string text = "VERSION=1.0\nN=" + std::to_string(nodes.size()) + "\tL=" + std::to_string(links.size()) + "\n";
  for (size_t i = 0; i < nodes.size(); ++i) text += "I=" + std::to_string(i) + "\tW=" + nodes[i] + "\n";
  for (size_t k = 0; k < links.size(); ++k)
    text += "J=" + std::to_string(k) + "\tS=" + std::to_string(links[k].first) + "\tE=" +
            std::to_string(links[k].second) + "\n";
  return text;
}

// Models a, b and sil of the fixture (means 5..15, 25..35 and 45..55): the features of a
// tone lie nearest to a. The net offers a or b, a fan-out of 2.
struct netFileFixture {
  scratchDir dir;
  recogParam param;
  std::string wav;

  // Writes every input of a net recognition into dir; tests may replace single fields before
  // calling run.
  netFileFixture() {
    param.macFile = test::writeModelSet(dir, "m.mac", {"a", "b", "sil"});
    param.dicFile = dir.write("d.dic", "a a\nb b\nsil sil\n");
    // Nodes 0 and 1 are !NULL entry and exit; 0 leads to a or b, and both lead to 1.
    param.netFile = dir.write("n.net", netText({"!NULL", "!NULL", "a", "b"}, {{0, 2}, {0, 3}, {2, 1}, {3, 1}}));
    param.featureConfigFile = dir.write("hcopy.cf", "TARGETKIND = MFCC_E_D_A\n");
    param.maxCandidateNum = 1200;
    param.probTh = 1000000;
    // 4000 samples of a 300 Hz tone, which EPD reports as [0, 3999].
    wav = waveFile(dir, "w.wav", test::sineWave(4000, 300.0, 16000, 8000));
  }
  // The result starts as {"stale"}, so a call that does not replace it fails the comparison.
  strVec run(std::string* out = nullptr) {
    strVec result{"stale"};
    std::string text = stdoutOf([&] { recogTask().recogWithNetFile(result, wav, param); });
    if (out) *out = text;
    return result;
  }
};

}  // namespace

TEST(NetFileCandidateNum, FourTimesTheFanOutRaisedBelowTenAndCapped) {
  struct Case {
    int fanOut, maxCandidateNum, expected;
  } cases[] = {
      {2, 1200, 100}, {0, 1200, 100}, {3, 1200, 12}, {2, 50, 50}, {300, 1200, 1200}, {2, 0, 0}, {1 << 30, 1200, 1200},
  };
  // Four times the fan-out, raised to 100 when under 10, then capped: fanOut 2 gives 8, raised to
  // 100; fanOut 3 gives 12; 300 gives 1200 and is capped; 1 << 30 yields 1200 without wrapping; a
  // cap of 0 yields 0.
  for (const Case& c : cases)
    EXPECT_EQ(recogTask::netFileCandidateNum(c.fanOut, c.maxCandidateNum), c.expected)
        << c.fanOut << " " << c.maxCandidateNum;
}

TEST(RecogWithNetFile, RecognisesTheNearestSyllableAndReportsEachStep) {
  netFileFixture f;
  std::string out;
  EXPECT_EQ(f.run(&out), strVec{"a"});
  // Each step is timed to three decimals, in the order models, dictionary, net, EPD, features and
  // Viterbi search; any lines may come between feature extraction and the search.
  EXPECT_THAT(out, MatchesRegex("[0-9]+\\.[0-9]{3} sec: Read \".*m\\.mac\" \\(modelNum=3\\) and \"\"\n"
                                "[0-9]+\\.[0-9]{3} sec: Read dict \".*d\\.dic\" \\(dictSize=3\\)\n"
                                "[0-9]+\\.[0-9]{3} sec: Read net \".*n\\.net\" \\(nodeNum=4\\)\n"
                                "\tEPD: \\[0, 3999\\]\n"
                                "[0-9]+\\.[0-9]{3} sec: Feature extraction\n"
                                "(.*\n)*"
                                "[0-9]+\\.[0-9]{3} sec: Viterbi search\n"));
  // Without an output directory nothing is saved.
  EXPECT_THAT(out, testing::Not(HasSubstr("Saved")));
}

TEST(RecogWithNetFile, WritesTheResultFilesIntoTheOutputDirectory) {
  netFileFixture f;
  f.param.outputDir = f.dir.path();
  std::string out;
  EXPECT_EQ(f.run(&out), strVec{"a"});
  const std::string& d = f.dir.path();
  EXPECT_EQ(readFile(d + "/recogResult.txt"), "a\n");
  // The end points are written even with EPD off, with no trailing newline.
  EXPECT_EQ(readFile(d + "/endPoint.txt"), "0\t3999");
  // The candidate list stops at the first candidate of one syllable: here the first one.
  EXPECT_EQ(readFile(d + "/arenaSylPath.txt"), "");
  EXPECT_THAT(readFile(d + "/syl.mlf"), HasSubstr(" a\n"));
  EXPECT_THAT(readFile(d + "/phoneTime.mlf"), HasSubstr(" a "));
  // The saved files are announced in this order, each on its own tab-led line.
  EXPECT_THAT(out, HasSubstr("\t===> Saved " + d + "/arenaSylPath.txt\n\t===> Saved " + d +
                             "/recogResult.txt\n\t===> Saved " + d + "/syl.mlf\n\t===> \xb2\xa3\xa5\xcd " + d +
                             "/phoneTime.mlf\n\t"));
  // The output ends with the timing line for writing the result files.
  EXPECT_THAT(out, MatchesRegex("(.*\n)*\t[0-9]+\\.[0-9]{3} sec: write various output files\n"));
}

TEST(RecogWithNetFile, WordPenaltyRidesOnTheExitOfEverySyllableModel) {
  // Leaving the first a costs passing its far states 1 and 2 and the exit: without a
  // penalty the best candidate stays in the first a; a large reward on the exit draws it
  // into the second.
  netFileFixture f;
  // A net of two a models in sequence, so reaching the second a means leaving the first.
  f.param.netFile = f.dir.write("aa.net", netText({"!NULL", "!NULL", "a", "a"}, {{0, 2}, {2, 3}, {3, 1}}));
  f.param.outputDir = f.dir.path();
  EXPECT_EQ(f.run(), strVec{"a"});
  // A reward this large outweighs the cost of crossing into the second a.
  f.param.wordPenalty = 100000;
  EXPECT_EQ(f.run(), strVec{"a-a"});
  // The candidate file's first line is the path a-a, a tab and a score with three decimals.
  EXPECT_THAT(readFile(f.dir.file("arenaSylPath.txt")), MatchesRegex("a-a\t *-?[0-9]+\\.[0-9]{3}\n(.*\n)*"));
}

TEST(RecogWithNetFile, FailuresOfItsInputsAreFatal) {
  netFileFixture f;
  strVec result;
  // A limit of 0 leaves no candidate, so the search is fatal.
  f.param.maxCandidateNum = 0;
  EXPECT_THAT(fatalOf([&] { recogTask().recogWithNetFile(result, f.wav, f.param); }), HasSubstr("candidate"));
  f.param.maxCandidateNum = 1200;
  f.param.netFile = f.dir.file("missing.net");
  EXPECT_THAT(fatalOf([&] { recogTask().recogWithNetFile(result, f.wav, f.param); }), HasSubstr("missing.net"));
  // A valid net, so only the missing wave can fail this call.
  f.param.netFile = f.dir.write("n2.net", netText({"!NULL", "!NULL", "a"}, {{0, 2}, {2, 1}}));
  EXPECT_THAT(fatalOf([&] { recogTask().recogWithNetFile(result, f.dir.file("none.wav"), f.param); }),
              HasSubstr("Can't open wave file"));
}

TEST(RecogWithNetFileTask, ReadsItsParameterFileAndRaisesTheCandidateLimit) {
  // maxCandidateNum 0 in the file would leave the search no candidate.
  netFileFixture f;
  const std::string paramFile =
      f.dir.write("p.txt", "macFile=" + f.param.macFile + "\ndicFile=" + f.param.dicFile + "\nnetFile=" +
                               f.param.netFile + "\nfeatureConfigFile=" + f.param.featureConfigFile +
                               "\nprobTh=1000000\nmaxCandidateNum=0\noutputDir=" + f.dir.path() + "\n");
  strVec result;
  // Nothing from the fixture's param is passed: every setting comes from the file.
  stdoutOf([&] { recogTask().recogWithNetFileTask(result, f.wav, paramFile); });
  EXPECT_EQ(result, strVec{"a"});
  EXPECT_EQ(readFile(f.dir.file("recogResult.txt")), "a\n");
}

TEST(AudioEventDetect, UsesTheModelsUnderNolvaAndWritesIntoOutput) {
  netFileFixture f;
  ASSERT_EQ(mkdir(f.dir.file("nolva").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(f.dir.file("output").c_str(), 0755), 0);
  // The model set, dictionary and front-end config are placed under nolva, where the task is
  // expected to find them.
  test::writeModelSet(f.dir, "nolva/audioEvent.mac", {"a", "b", "sil"});
  f.dir.write("nolva/audioEvent.dic", "a a\nb b\nsil sil\n");
  f.dir.write("nolva/hcopy.cf", "TARGETKIND = MFCC_E_D_A\n");
  // Relative paths such as w.wav, n.net and output/ now resolve inside the scratch directory.
  test::cwdScope here(f.dir.path());
  strVec result;
  const std::string out = stdoutOf([&] { recogTask().audioEventDetect(result, "w.wav", "n.net"); });
  EXPECT_EQ(result, strVec{"a"});
  // The result lands in output/ under the working directory.
  EXPECT_EQ(readFile("output/recogResult.txt"), "a\n");
  EXPECT_THAT(out, HasSubstr("Read \"nolva/audioEvent.mac\" (modelNum=3)"));
  EXPECT_THAT(out, HasSubstr("Read net \"n.net\""));
}

// Every road that reads a wave file by itself says why a file that opens cannot be read,
// and keeps "Can't open wave file" for one that does not open.
TEST(WaveFileVariants, SayWhyAWaveCannotBeRead) {
  scratchDir dir;
  const std::string good = test::pcmWaveBytes(1, 16000, 16, test::pcm16Bytes({5, 6, 7, 8}));
  struct Case {
    const char* what;
    std::string file;  // none: the file is missing
    const char* says;
  } cases[] = {
      {"missing", "", "Can't open wave file NAME \\(line 24 in audioFile\\)"},
      {"0 bytes", "", "Wave file NAME is empty \\(0 bytes\\), not a RIFF WAVE file \\(line [0-9]+ of audioFile\\)"},
      {"text", "not a wave\n", "Wave file NAME is not a RIFF WAVE file \\(line [0-9]+ of audioFile\\)"},
      {"header only", good.substr(0, 46),
       "Wave file NAME has a data size of 8 bytes beyond the end of the file \\(0 bytes left\\) "
       "\\(line [0-9]+ of audioFile\\)"},
      {"truncated", good.substr(0, 30), "Wave file NAME has its header cut at byte 30 \\(line [0-9]+ of audioFile\\)"},
  };
  netFileFixture net;
  ptParam pitch = corePitchParam();
  // Each road reads the file by its own means, and each must report the same message.
  const std::function<void(const std::string&)> roads[] = {
      [&](const std::string& wav) { recogTask().wavFilePitchVolume(wav, pitch, dir.file("p"), dir.file("v")); },
      [&](const std::string& wav) {
        int frames = 0, dim = 0;
        recogTask().wavFile2mfcc(wav, net.param, frames, dim);
      },
      [&](const std::string& wav) {
        strVec result;
        recogTask().recogWithNetFile(result, wav, net.param);
      },
  };
  for (const Case& c : cases) {
    // The missing case uses a path that is never written; the others overwrite a.wav in turn, and
    // "0 bytes" writes an empty file.
    const std::string path = std::string(c.what) == "missing" ? dir.file("none.wav") : dir.write("a.wav", c.file);
    std::string says = c.says;
    // The placeholder NAME is swapped for the actual path before matching.
    says.replace(says.find("NAME"), 4, path);
    for (const auto& road : roads) EXPECT_THAT(fatalOf([&] { road(path); }), MatchesRegex(says)) << c.what;
  }
}
