#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <thread>

#include "audioFile.h"
#include "dictClass.h"
#include "fatalCatch.h"
#include "flvFixture.h"
#include "macroClass.h"
#include "mlfClass.h"
#include "modelSetFixture.h"
#include "netClass.h"
#include "platform/platformProcess.h"
#include "recogTask.h"
#include "recognitionSetup.h"
#include "testFiles.h"
#include "textClass.h"
#include "threadCount.h"
#include "toneFixture.h"
#include "tulim.h"
#include "utility.h"
#include "waveFileFixture.h"
#include "workerPool.h"

#if defined(__SANITIZE_THREAD__)
#define TULIM_TEST_UNDER_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TULIM_TEST_UNDER_TSAN 1
#endif
#endif
#ifndef TULIM_TEST_UNDER_TSAN
#define TULIM_TEST_UNDER_TSAN 0
#endif
#if defined(__SANITIZE_ADDRESS__)
#define TULIM_TEST_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TULIM_TEST_UNDER_ASAN 1
#endif
#endif
#ifndef TULIM_TEST_UNDER_ASAN
#define TULIM_TEST_UNDER_ASAN 0
#endif

using namespace tulim;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::MatchesRegex;
using testing::Not;
using tulim::test::readFile;
using tulim::test::scratchDir;

namespace {

const strVec kModels{"sil", "a", "b", "c"};
const int kPieceLen = 160 * 40;  // samples of one spoken model: 40 frames

// The spoken pieces: low noise for "sil", a tone for each syllable.
std::vector<int> piece(const std::string& model) {
  static const std::map<std::string, double> tone{{"a", 400.0}, {"b", 1200.0}, {"c", 2800.0}};
  if (model == "sil") return test::noiseWave(kPieceLen, 20, 7);
  return test::sineWave(kPieceLen, tone.at(model), 16000, 6000.0);
}

std::vector<int> utterance(const strVec& models) {
  std::vector<int> wave;
  for (const std::string& m : models) {
    std::vector<int> p = piece(m);
    wave.insert(wave.end(), p.begin(), p.end());
  }
  return wave;
}

// The input files of a run whose models sit on the features that the front end computes for
// the pieces: every model's means are the mean feature vector of the frames that lie wholly
// inside its piece (three frames at each edge left out), from one utterance of all pieces.
struct exportRun {
  scratchDir dir;
  test::recognitionFiles files;

  exportRun(const strVec& sylLines, const strVec& texts, const std::string& function, const strVec& extra = {}) {
    files = test::recognitionFilesWrite(dir, test::modelSetText(kModels), kModels, sylLines, texts, function, {"c"},
                                        "texts.syl", extra);
    recogParam param;
    param.featureConfigFile = files.featureConfigFile;
    const std::vector<int> wave = utterance(kModels);
    int frameNum = 0, vecSize = 0, firstFrame = 0;
    std::string report;
    float* features = recogTask::epdAndMfcc(featureSettingsOf(param), wave.data(), static_cast<int>(wave.size()), 16000,
                                            16, 320, 160, frameNum, vecSize, firstFrame, report);
    std::vector<std::vector<float>> means;
    for (size_t k = 0; k < kModels.size(); k++) {
      const int first = static_cast<int>(k) * kPieceLen / 160 + 3;
      const int last = (static_cast<int>(k + 1) * kPieceLen - 320) / 160 - 3;
      std::vector<float> mean(static_cast<size_t>(vecSize), 0.0f);
      for (int f = first; f <= last; f++)
        for (int d = 0; d < vecSize; d++) mean[d] += features[f * vecSize + d] / static_cast<float>(last - first + 1);
      means.push_back(mean);
    }
    free(features);
    dir.write("models.mac", test::modelSetTextWithMeans(kModels, means));
  }

  std::string wave(const strVec& models) {
    const std::vector<int> w = utterance(models);
    const std::string path = dir.file("spoken.wav");
    EXPECT_TRUE(tulim::wavFileWrite(w.data(), static_cast<int>(w.size()), 16000, 16, path.c_str()));
    return path;
  }
  // samples as the 8000 Hz wave "spoken8k.wav".
  std::string wave8k(const std::vector<int>& samples) {
    const std::string path = dir.file("spoken8k.wav");
    EXPECT_TRUE(tulim::wavFileWrite(samples.data(), static_cast<int>(samples.size()), 8000, 16, path.c_str()));
    return path;
  }
  std::string out(const std::string& name) const { return files.outputDir + "/" + name; }
};

// The utterance at 8000 Hz: every tone lies below the new Nyquist frequency.
std::vector<int> halfRate(const std::vector<int>& full) {
  std::vector<int> half;
  for (size_t i = 0; i < full.size(); i += 2) half.push_back(full[i]);
  return half;
}

// Runs f with standard output captured; the fatal message, or "" when none was thrown.
std::string quietly(const std::function<void()>& f, std::string* printed = nullptr) {
  testing::internal::CaptureStdout();
  const std::string error = test::fatalMessage(f);
  const std::string text = testing::internal::GetCapturedStdout();
  if (printed) *printed = text;
  return error;
}

const strVec kLines{"a-b\t0", "b-a\t1", "a-c\t2"};
const strVec kTexts{"A B", "B A", "A C"};

TEST(RecogExports, FileExportsRecogniseTheSpokenTextWhateverTheParameterFileSays) {
  // The file asks for an assessment over a sausage net; vc01 recognises over the tree net.
  exportRun run(kLines, kTexts, "assess", {"netType=1"});
  struct Case {
    strVec spoken;
    int expected;
  } cases[] = {{{"sil", "b", "a", "sil"}, 1}, {{"sil", "a", "c", "sil"}, 2}, {{"sil", "a", "b", "sil"}, 0}};
  for (const Case& c : cases) {
    const std::string wav = run.wave(c.spoken);
    float score = 12345.0f;
    int index = -2;
    std::string printed;
    ASSERT_EQ(
        quietly([&] { index = vc01(run.files.paramFile.c_str(), wav.c_str(), run.files.txtFile.c_str(), &score); },
                &printed),
        "");
    EXPECT_EQ(index, c.expected);
    // The models sit on the pieces' features: every phone ranks first.
    EXPECT_GT(score, 50.0f);
    EXPECT_THAT(printed,
                MatchesRegex(strFormat("(.|\n)*[0-9]+\\.[0-9]{3} sec: Read wave file \"%s\"\n(.|\n)*", wav.c_str())));
    EXPECT_THAT(readFile(run.out("recogResult.txt")), HasSubstr(strFormat("Text index=%d\n", c.expected)));
  }
}

TEST(RecogExports, StereoFilesAreRecognisedFromTheirMixAndCorruptFlvFilesAreFatalErrors) {
  exportRun run(kLines, kTexts, "recog");
  // The left channel speaks at full level, the right at half: read as one channel of twice
  // the length, the file would be a different utterance altogether.
  const std::vector<int> spoken = utterance({"sil", "b", "a", "sil"});
  std::string data;
  for (int v : spoken) data += test::pcm16Bytes({v, v / 2});
  const std::string wav = run.dir.write("stereo.wav", test::pcmWaveBytes(2, 16000, 16, data));
  float score = 12345.0f;
  int index = -2;
  ASSERT_EQ(quietly([&] { index = vc01(run.files.paramFile.c_str(), wav.c_str(), run.files.txtFile.c_str(), &score); }),
            "");
  EXPECT_EQ(index, 1);
  EXPECT_GT(score, 50.0f);

  // The host goes on after a bad file.
  const std::string flv = run.dir.write("bad.flv", test::flvBuilder().audio(0x22, std::string(64, 'x')).bytes());
  EXPECT_THAT(quietly([&] { sa01(run.files.paramFile.c_str(), flv.c_str(), run.files.txtFile.c_str(), &score); }),
              MatchesRegex("stream is not Nellymoser \\(audio format 2\\) in " + flv + " \\(line [0-9]+ of flvReader\\)"));
}

TEST(RecogExports, AssessmentOfFileAndSamplesGivesTheSameResult) {
  exportRun run(kLines, {"A B"}, "recog");
  const strVec spoken{"sil", "a", "b", "sil"};
  const std::vector<int> samples = utterance(spoken);
  const std::string wav = run.wave(spoken);

  float fileScore = 0.0f, sampleScore = 0.0f;
  int fileIndex = -2, sampleIndex = -2;
  ASSERT_EQ(quietly([&] {
              fileIndex = sa01(run.files.paramFile.c_str(), wav.c_str(), run.files.txtFile.c_str(), &fileScore);
            }),
            "");
  const std::string fileResult = readFile(run.out("recogResult.txt"));
  std::string printed;
  ASSERT_EQ(quietly(
                [&] {
                  sampleIndex = sa02(run.files.paramFile.c_str(), samples.data(), static_cast<int>(samples.size()),
                                     16000, 16, run.files.txtFile.c_str(), &sampleScore);
                },
                &printed),
            "");
  EXPECT_EQ(fileIndex, 0);
  EXPECT_EQ(sampleIndex, 0);
  EXPECT_EQ(fileScore, sampleScore);
  EXPECT_THAT(printed, Not(HasSubstr("Read wave file"))) << "samples are not prepared";
  EXPECT_THAT(printed,
              MatchesRegex(strFormat("(.|\n)*[0-9]+\\.[0-9]{3} sec: Read \"%s\" \\(modelNum=4\\) and \"%s\"\n(.|\n)*",
                                     run.files.macFile.c_str(), run.dir.file("none.cnt").c_str())));
  EXPECT_THAT(readFile(run.out("recogResult.txt")), HasSubstr("Text index=0\nText=A B\n"));
  EXPECT_THAT(fileResult, HasSubstr("Text index=0\nText=A B\n"));
}

TEST(RecogExports, FileExportsConvertTheWaveWhileBufferExportsTakeSamplesAsGiven) {
  exportRun run(kLines, kTexts, "recog");
  const std::vector<int> half = halfRate(utterance({"sil", "b", "a", "sil"}));
  const std::string wav = run.wave8k(half);

  float score = 0.0f;
  int index = -2;
  std::string printed;
  ASSERT_EQ(quietly([&] { index = vc01(run.files.paramFile.c_str(), wav.c_str(), run.files.txtFile.c_str(), &score); },
                    &printed),
            "");
  EXPECT_EQ(index, 1) << "resampled to the models' 16000 Hz";
  EXPECT_THAT(printed, HasSubstr("fs=8000 ===> Resample to have fs=16000\n"));

  ASSERT_EQ(quietly(
                [&] {
                  index = vc02(run.files.paramFile.c_str(), half.data(), static_cast<int>(half.size()), 8000, 16,
                               run.files.txtFile.c_str(), &score);
                },
                &printed),
            "");
  EXPECT_THAT(printed, Not(HasSubstr("Resample")));
  EXPECT_THAT(printed, HasSubstr("waveEndIndex=12799\n")) << "the features see the 8000 Hz samples";
}

TEST(RecogExports, DriversFillTheResultRecord) {
  exportRun run(kLines, kTexts, "recog");
  const std::vector<int> samples = utterance({"sil", "a", "c", "sil"});
  recogTask task;
  recogParam param;
  mlfClass mlf;
  int index = -2;
  ASSERT_EQ(quietly([&] {
              task.recogParamRead(run.files.paramFile, param);
              index = task.recogFromSamples(param, mlf, samples.data(), static_cast<int>(samples.size()), 16000, 16,
                                            workerPool::shared());
            }),
            "");
  EXPECT_EQ(index, 2);
  EXPECT_EQ(mlf.m_PA, "a-c");
  strVec names;
  for (const sylInfo& s : mlf.m_syl) names.push_back(s.name);
  EXPECT_THAT(names, ElementsAre("sil", "a", "c", "sil"));
  // The spoken pieces are 40 frames long; the boundaries land within a few frames.
  ASSERT_EQ(mlf.m_syl.size(), 4u);
  EXPECT_NEAR(mlf.m_syl[2].frameId[0], 80, 3);
}

TEST(RecogExports, UtteranceStepsReadTheWaveFileAfterTheNetWhenNoWaveIsGiven) {
  exportRun run(kLines, kTexts, "recog");
  // At 8000 Hz the wave preparation says that it resamples, which places it among the lines.
  const std::string wav = run.wave8k(halfRate(utterance({"sil", "a", "c", "sil"})));

  recogTask task;
  recogParam param;
  macroClass mac;
  dictClass dict;
  textClass text;
  netClass net;
  mlfClass fromFile;
  std::vector<int> textIndex;
  std::string printed;
  ASSERT_EQ(quietly(
                [&] {
                  task.recogParamRead(run.files.paramFile, param);
                  param.wavFile = wav;
                  mac.macroRead(param.macFile, true);
                  mac.layoutPrepare();
                  task.dictPrepare(param, mac, dict, text, net);
                  textIndex = task.recogUtterance(param, mac, dict, text, net, fromFile, workerPool::shared());
                },
                &printed),
            "");
  mac.macroFree();
  EXPECT_THAT(textIndex, ElementsAre(2));
  EXPECT_EQ(fromFile.m_PA, "a-c");
  const size_t textRead = printed.find("Read text \"");
  const size_t resampled = printed.find("fs=8000 ===> Resample to have fs=16000\n");
  ASSERT_NE(textRead, std::string::npos);
  ASSERT_NE(resampled, std::string::npos);
  EXPECT_LT(textRead, resampled) << "the net is built before the wave is read";

  // The driver of a file run reads the wave first, then takes the same steps on it.
  mlfClass viaDriver;
  ASSERT_EQ(quietly([&] { EXPECT_EQ(task.recogFromWavFile(param, viaDriver, workerPool::shared()), 2); }), "");
  EXPECT_EQ(viaDriver.m_PA, fromFile.m_PA);
  EXPECT_EQ(viaDriver.m_score, fromFile.m_score);
  EXPECT_EQ(viaDriver.m_timberScore, fromFile.m_timberScore);
}

TEST(RecogExports, FatalErrorLeavesTheExportWithoutStoringTheScore) {
  exportRun run(kLines, kTexts, "recog");
  const std::string badParams = run.dir.write("bad.prm", "noSuchKey=1\n");
  const std::vector<int> samples = utterance({"sil", "a", "b", "sil"});
  const std::string wav = run.wave({"sil", "a", "b", "sil"});
  float score = 12345.0f;
  EXPECT_THAT(quietly([&] { vc01(badParams.c_str(), wav.c_str(), run.files.txtFile.c_str(), &score); }),
              HasSubstr("noSuchKey"));
  EXPECT_THAT(quietly([&] {
                vc02(badParams.c_str(), samples.data(), static_cast<int>(samples.size()), 16000, 16,
                     run.files.txtFile.c_str(), &score);
              }),
              HasSubstr("noSuchKey"));
  EXPECT_THAT(quietly([&] {
                sa01(run.files.paramFile.c_str(), run.dir.file("none.wav").c_str(), run.files.txtFile.c_str(), &score);
              }),
              HasSubstr("none.wav"));
  EXPECT_THAT(quietly([&] { vc01(run.files.paramFile.c_str(), nullptr, run.files.txtFile.c_str(), &score); }),
              MatchesRegex("Error: wavFile is null! \\(line [0-9]+ of tulimExports\\)"));
  EXPECT_EQ(score, 12345.0f);
}

TEST(RecogExports, CheckTheParametersAndRemoveEarlierResultsBeforeTheRun) {
  exportRun run(kLines, kTexts, "recog");
  const std::vector<int> samples = utterance({"sil", "a", "b", "sil"});
  const std::string wav = run.wave({"sil", "a", "b", "sil"});
  float score = 0.0f;
  ASSERT_EQ(quietly([&] { vc01(run.files.paramFile.c_str(), wav.c_str(), run.files.txtFile.c_str(), &score); }), "");
  ASSERT_TRUE(fileExist(run.out("recogResult.txt").c_str()));

  // A run that fails on its wave leaves no result of the run before.
  EXPECT_THAT(quietly([&] {
                vc01(run.files.paramFile.c_str(), run.dir.file("none.wav").c_str(), run.files.txtFile.c_str(), &score);
              }),
              HasSubstr("none.wav"));
  for (const char* name : {"output.xml", "score.txt", "recogResult.txt"})
    EXPECT_FALSE(fileExist(run.out(name).c_str())) << name;

  // The file's values are checked, except the net type that the exports set themselves.
  const std::string original = readFile(run.files.paramFile);
  struct Case {
    std::vector<std::string> dropped, added;
    std::string message;
  };
  const Case cases[] = {
      {{"maxCandidateNum"}, {"maxCandidateNum=-5"}, "Error: maxCandidateNum = -5 in %s is not allowed;"},
      {{"probTh"}, {}, "Error: probTh is not set in %s;"},
      {{"netType"}, {"netType=sausage"}, ""},
  };
  for (const Case& c : cases) {
    const std::string file = run.dir.write("edited.prm", test::keyLinesEdit(original, c.dropped, c.added));
    const std::string expected = c.message.empty() ? "" : strFormat(c.message.c_str(), file.c_str());
    const std::string vc02Error = quietly([&] {
      vc02(file.c_str(), samples.data(), static_cast<int>(samples.size()), 16000, 16, run.files.txtFile.c_str(),
           &score);
    });
    if (expected.empty())
      EXPECT_EQ(vc02Error, "");
    else
      EXPECT_THAT(vc02Error, HasSubstr(expected));
  }
  EXPECT_THAT(quietly([&] { sa01(run.files.paramFile.c_str(), "", run.files.txtFile.c_str(), &score); }),
              MatchesRegex("Error: wavFile is empty! \\(line [0-9]+ of tulimExports\\)"));
}

TEST(RecogExports, HostProgramLinkedAgainstSharedLibraryCallsTheExports) {
  exportRun run(kLines, kTexts, "recog");
  const std::string wav = run.wave({"sil", "b", "a", "sil"});
  const std::string outWav = run.dir.file("host.wav");
  const std::string command = strFormat("%s %s %s %s %s 2>&1", TULIM_HOST_PROGRAM, run.files.paramFile.c_str(),
                                        wav.c_str(), run.files.txtFile.c_str(), outWav.c_str());
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
  EXPECT_EQ(pclose(pipe), 0) << output;

  for (const char* name : {"vc01", "sa01", "vc02", "sa02", "recordAutoStop", "recordParamRead", "recordParamPrint",
                           "openFile", "getFileLineCount", "wavFileWrite"})
    EXPECT_THAT(output, HasSubstr(strFormat("%s visible\n", name)));
  EXPECT_THAT(output, HasSubstr("_ZN5tulim8openFileEPKcS1_ hidden\n"));
  EXPECT_THAT(output, HasSubstr("_ZN5tulim10errorThrowEPKc hidden\n"));
  EXPECT_THAT(output, HasSubstr("lines=3\nopened=1\n"));
  EXPECT_THAT(output, HasSubstr("vc01=1 score="));
  EXPECT_THAT(output, HasSubstr("written=1\n"));
  int fs = 0, nbits = 0, count = 0;
  int* written = tulim::readAudioFile(outWav.c_str(), &fs, &nbits, &count);
  ASSERT_EQ(count, 4);
  EXPECT_EQ(written[1], 1000);
  free(written);
}

TEST(RecogExports, RecordParameterExportsShareTheEngineRecord) {
  scratchDir dir;
  const std::string file = dir.write("record.prm", "fs=8000\nnbits=16\nsilenceLimitInSpeech=0.5\n");
  ::recordParam param;
  std::string printed;
  ASSERT_EQ(quietly(
                [&] {
                  ::recordParamRead(file.c_str(), &param);
                  ::recordParamPrint(&param);
                },
                &printed),
            "");
  EXPECT_EQ(param.fs, 8000);
  EXPECT_EQ(param.nbits, 16);
  EXPECT_EQ(param.silenceLimitInSpeech, 0.5);
  EXPECT_THAT(printed, HasSubstr("fs = 8000\n"));
  EXPECT_THAT(printed, HasSubstr("silenceLimitInSpeech = 0.500000\n"));
  int32_t buffer[4];
  EXPECT_EQ(quietly([&] { EXPECT_EQ(::recordAutoStop(nullptr, buffer, 4, nullptr), -1); }), "");
}

}  // namespace

// ---- Threads of the host: several callers, dlopen and dlclose, fork ---------------------

namespace {

// A parameter file like run's whose results go to their own folder name under run's.
std::string paramFileWithOutput(exportRun& run, const std::string& name) {
  const std::string out = run.dir.file(name);
  mkdir(out.c_str(), 0755);
  return run.dir.write(name + ".prm", readFile(run.files.paramFile) + "outputDir=" + out + "\n");
}

// What one call gave: its result, its score and the result files it wrote.
struct callResult {
  int index = -2;
  float score = 0.0f;
  std::string files;
  bool operator==(const callResult& o) const { return index == o.index && score == o.score && files == o.files; }
};

std::string resultFiles(const std::string& outputDir) {
  std::string all;
  for (const char* name : {"score.txt", "recogResult.txt", "output.xml"})
    all += std::string(name) + ":\n" + readFile(outputDir + "/" + name);
  return all;
}

// Forks a child that calls vc01 with paramFile on wav and ends; what went wrong there, or ""
// when it recognised the second text.
std::string forkedCall(exportRun& run, const std::string& paramFile, const std::string& wav) {
  const pid_t child = fork();
  if (child < 0) return "fork failed";
  if (child == 0) {
    alarm(30);  // a child that hangs ends by the signal and is counted as failed
    float score = 0.0f;
    int index = -2;
    const std::string error = test::fatalMessage(
        [&] { index = vc01(paramFile.c_str(), wav.c_str(), run.files.txtFile.c_str(), &score); });
    _exit(error.empty() && index == 1 ? 0 : 3);
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child) return "lost";
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return "";
  return WIFSIGNALED(status) ? strFormat("ended by signal %d", WTERMSIG(status)) : "failed";
}

}  // namespace

TEST(RecogExports, SeveralHostThreadsCallingAtOnceGetTheSerialResults) {
  exportRun run(kLines, kTexts, "recog");
  // The assessments hear what they are told was said.
  const std::string saidWav = run.dir.file("said.wav");
  ASSERT_EQ(std::rename(run.wave({"sil", "a", "b", "sil"}).c_str(), saidWav.c_str()), 0);
  const std::string wav = run.wave({"sil", "b", "a", "sil"});
  int fs = 0, nbits = 0, count = 0;
  int* samples = readAudioFile(wav.c_str(), &fs, &nbits, &count);
  int saidCount = 0;
  int* saidSamples = readAudioFile(saidWav.c_str(), &fs, &nbits, &saidCount);
  const std::string said = run.dir.write("said.txt", "A B\n");
  // The calls share the pool's threads even with these small models.
  workerPool::minSharedWorkSet(0.0);
  auto call = [&](int kind, const std::string& paramFile) {
    callResult r;
    const char* p = paramFile.c_str();
    switch (kind) {
      case 0: r.index = vc01(p, wav.c_str(), run.files.txtFile.c_str(), &r.score); break;
      case 1: r.index = sa01(p, saidWav.c_str(), said.c_str(), &r.score); break;
      case 2: r.index = vc02(p, samples, count, fs, nbits, run.files.txtFile.c_str(), &r.score); break;
      default: r.index = sa02(p, saidSamples, saidCount, fs, nbits, said.c_str(), &r.score); break;
    }
    return r;
  };
  constexpr int KINDS = 4, THREADS = 8, CALLS = 6;
  std::vector<callResult> serial(KINDS);
  const std::string serialParam = paramFileWithOutput(run, "serial");
  const std::string serialOut = run.dir.file("serial");
  for (int kind = 0; kind < KINDS; kind++)
    ASSERT_EQ(quietly([&] {
                serial[static_cast<size_t>(kind)] = call(kind, serialParam);
                serial[static_cast<size_t>(kind)].files = resultFiles(serialOut);
              }),
              "");
  EXPECT_EQ(serial[0].index, 1);

  std::vector<std::string> params;
  for (int t = 0; t < THREADS; t++) params.push_back(paramFileWithOutput(run, strFormat("thread%d", t)));
  std::atomic<int> differing{0}, failed{0};
  testing::internal::CaptureStdout();
  std::vector<std::thread> hosts;
  for (int t = 0; t < THREADS; t++)
    hosts.emplace_back([&, t] {
      for (int c = 0; c < CALLS; c++) {
        const int kind = (t + c) % KINDS;
        const std::string error = test::fatalMessage([&] {
          callResult r = call(kind, params[static_cast<size_t>(t)]);
          r.files = resultFiles(run.dir.file(strFormat("thread%d", t)));
          if (!(r == serial[static_cast<size_t>(kind)])) differing++;
        });
        if (!error.empty()) failed++;
      }
    });
  for (std::thread& h : hosts) h.join();
  testing::internal::GetCapturedStdout();
  workerPool::minSharedWorkSet(workerPool::MIN_SHARED_WORK);
  free(samples);
  free(saidSamples);
  EXPECT_EQ(failed, 0);
  EXPECT_EQ(differing, 0) << "of " << THREADS * CALLS << " calls";
}

TEST(RecogExports, TheSharedLibraryUnloadsAndLoadsAgainWithTheSameThreads) {
  exportRun run(kLines, kTexts, "recog");
  const std::string wav = run.wave({"sil", "b", "a", "sil"});
  // The library's pool starts the threads the first call's jobs want, the caller aside; these
  // small models are shared out as if they were large.
  workerPool::minSharedWorkSet(0.0);
  const int poolThreads = std::min(workerPool::MAX_SHARED_THREADS, usableCpuCount()) - 1;
  const int before = test::threadCount();
  int afterFirst = -1;
  for (int cycle = 0; cycle < 25; cycle++) {
    void* library = dlopen(TULIM_SHARED_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    using vc01Type = int (*)(const char*, const char*, const char*, float*);
    const auto recognise = reinterpret_cast<vc01Type>(dlsym(library, "vc01"));
    ASSERT_NE(recognise, nullptr);
    float score = 0.0f;
    int index = -2;
    ASSERT_EQ(quietly([&] { index = recognise(run.files.paramFile.c_str(), wav.c_str(), run.files.txtFile.c_str(), &score); }),
              "");
    EXPECT_EQ(index, 1);
    EXPECT_EQ(dlclose(library), 0);
    if (cycle == 0) {
      // The pool's first thread starts the others while the call goes on, and may still be
      // at it: the count is taken once it has stood still for a while.
      int now = test::threadCount();
      for (int still = 0, i = 0; still < 20 && i < 400; i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const int later = test::threadCount();
        still = later == now ? still + 1 : 0;
        now = later;
      }
      afterFirst = now;
      EXPECT_GE(afterFirst, before + std::min(poolThreads, 1));
      EXPECT_LE(afterFirst, before + poolThreads + 1);
    } else if (cycle == 1) {
      // A sanitizer's runtime may start its thread late; no pool comes again.
      const int now = test::threadCount();
      EXPECT_GE(now, afterFirst);
      EXPECT_LE(now, afterFirst + 1);
      afterFirst = now;
    } else {
      EXPECT_EQ(test::threadCount(), afterFirst) << "after cycle " << cycle;
    }
  }
  workerPool::minSharedWorkSet(workerPool::MIN_SHARED_WORK);
}

TEST(RecogExports, ChildrenForkedWhileOtherHostThreadsCallCallTheExportsToo) {
#if TULIM_TEST_UNDER_TSAN
  GTEST_SKIP() << "ThreadSanitizer's runtime does not survive a fork of a process with threads";
#endif
#if TULIM_TEST_UNDER_ASAN
  // Seen: a child waiting for ever in the sanitizer's allocator, on the lock of a size class
  // that a host thread held in new at the fork; this runtime takes none of its locks around a
  // fork, and the library cannot reach them.
  GTEST_SKIP() << "AddressSanitizer's allocator is not safe across a fork while other threads allocate";
#endif
  exportRun run(kLines, kTexts, "recog");
  const std::string wav = run.wave({"sil", "b", "a", "sil"});
  // The parent's threads are inside calls, and the pool's threads at work in them, at any
  // moment of a call when a child is forked: whatever lock one of them holds then, the child
  // finds free.
  workerPool::minSharedWorkSet(0.0);
  constexpr int HOSTS = 3, CHILDREN = 40;
  std::vector<std::string> hostParams, childParams;
  for (int h = 0; h < HOSTS; h++) hostParams.push_back(paramFileWithOutput(run, strFormat("host%d", h)));
  for (int c = 0; c < CHILDREN; c++) childParams.push_back(paramFileWithOutput(run, strFormat("child%d", c)));
  testing::internal::CaptureStdout();
  std::atomic<bool> stop{false};
  std::atomic<int> hostCalls{0}, hostFailed{0};
  std::vector<std::thread> hosts;
  for (int h = 0; h < HOSTS; h++)
    hosts.emplace_back([&, h] {
      while (!stop) {
        float score = 0.0f;
        int index = -2;
        const std::string error = test::fatalMessage(
            [&] { index = vc01(hostParams[static_cast<size_t>(h)].c_str(), wav.c_str(), run.files.txtFile.c_str(), &score); });
        if (!error.empty() || index != 1) hostFailed++;
        hostCalls++;
      }
    });
  while (hostCalls < HOSTS) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  int finished = 0;
  std::vector<std::string> failures;
  for (int c = 0; c < CHILDREN; c++) {
    // Forks fall at different moments of the hosts' calls.
    std::this_thread::sleep_for(std::chrono::microseconds(300 * (c % 7)));
    const std::string failure = forkedCall(run, childParams[static_cast<size_t>(c)], wav);
    if (failure.empty())
      finished++;
    else
      failures.push_back(strFormat("child %d ", c) + failure);
  }
  stop = true;
  for (std::thread& h : hosts) h.join();
  testing::internal::GetCapturedStdout();
  workerPool::minSharedWorkSet(workerPool::MIN_SHARED_WORK);
  EXPECT_EQ(hostFailed, 0);
  EXPECT_EQ(finished, CHILDREN) << testing::PrintToString(failures);
}

TEST(RecogExports, ChildrenForkedAfterCallsInTheParentCallTheExportsToo) {
#if TULIM_TEST_UNDER_TSAN
  GTEST_SKIP() << "ThreadSanitizer's runtime does not survive a fork of a process with threads";
#endif
  exportRun run(kLines, kTexts, "recog");
  const std::string wav = run.wave({"sil", "b", "a", "sil"});
  const std::string parentParam = paramFileWithOutput(run, "parent");
  // The parent's pool has worked on the parent's calls, and its threads sleep in their
  // waits when the children are forked.
  workerPool::minSharedWorkSet(0.0);
  testing::internal::CaptureStdout();
  float score = 0.0f;
  for (int c = 0; c < 3; c++)
    ASSERT_EQ(test::fatalMessage([&] { vc01(parentParam.c_str(), wav.c_str(), run.files.txtFile.c_str(), &score); }),
              "");
  constexpr int CHILDREN = 30;
  std::vector<std::string> params;
  for (int c = 0; c < CHILDREN; c++) params.push_back(paramFileWithOutput(run, strFormat("child%d", c)));
  int finished = 0;
  for (int c = 0; c < CHILDREN; c++) {
    const std::string failure = forkedCall(run, params[static_cast<size_t>(c)], wav);
    EXPECT_EQ(failure, "") << "child " << c;
    if (failure.empty()) finished++;
  }
  testing::internal::GetCapturedStdout();
  workerPool::minSharedWorkSet(workerPool::MIN_SHARED_WORK);
  EXPECT_EQ(finished, CHILDREN);
}
