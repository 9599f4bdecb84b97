#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "audioFile.h"
#include "dictClass.h"
#include "featuresAhead.h"
#include "macroClass.h"
#include "mlfClass.h"
#include "netClass.h"
#include "platform/platformClock.h"
#include "recogTask.h"
#include "stateScorer.h"
#include "textClass.h"
#include "workerPool.h"

namespace tulim {

namespace {

// The pipeline's framing: 320 samples with a hop of 160 (20 ms and 10 ms at 16000 Hz).
constexpr int PIPELINE_FRAME_SIZE = 320;
constexpr int PIPELINE_OVERLAP = 160;

struct mallocFree {
  void operator()(void* p) const { free(p); }
};

// A wave read from its audio file and prepared for the pipeline, malloc'ed and owned here.
struct preparedWave {
  std::unique_ptr<int, mallocFree> samples;
  int sampleCount = 0;
  int fs = 0;
  int nbits = 0;
  std::vector<int> volumes;  // of its frames, where wavePrepare kept them

  sampleBuffer buffer() const { return {samples.get(), sampleCount, fs, nbits, &volumes}; }
};

// The audio file wavFile read and prepared; prepareSeconds, when given, receives the time the
// preparation took.
preparedWave wavFilePrepare(recogTask& task, recogParam& param, mlfClass& mlf, double* prepareSeconds = nullptr) {
  preparedWave wave;
  int* read = readAudioFile(param.wavFile.c_str(), &wave.fs, &wave.nbits, &wave.sampleCount);
  const double start = monotonicSeconds();
  // wavePrepare frees the buffer it is given when it replaces it or fails.
  wave.samples.reset(task.wavePrepare(read, wave.sampleCount, wave.fs, wave.nbits, param, mlf, &wave.volumes));
  if (prepareSeconds) *prepareSeconds = monotonicSeconds() - start;
  return wave;
}

}  // namespace

std::vector<int> recogTask::recogUtterance(recogParam& param, const macroClass& mac, dictClass& dict,
                                           textClass& text, netClass& net, mlfClass& mlf, workerPool& pool,
                                           const sampleBuffer* wave, featuresAhead* ahead) {
  int candidateNum = 0, arenaLen = 0;
  netPrepare(param, mac, dict, text, net, candidateNum, arenaLen);

  preparedWave read;
  if (!wave) read = wavFilePrepare(*this, param, mlf);
  const sampleBuffer samples = wave ? *wave : read.buffer();

  const featureSettings settings = featureSettingsOf(param);
  int frameNum = 0, vecSize = 0, firstFrame = 0;
  std::unique_ptr<float, mallocFree> features(
      ahead ? ahead->take(settings, frameNum, vecSize, firstFrame)
                     : epdAndMfccPrinted(settings, samples.samples, samples.sampleCount, samples.fs, samples.nbits,
                                         PIPELINE_FRAME_SIZE, PIPELINE_OVERLAP, frameNum, vecSize, firstFrame));
  stateScorer scorer(mac, mac.MMF().modelNum, pool);
  return recogCore(param, samples.samples, samples.sampleCount, samples.fs, samples.nbits, PIPELINE_FRAME_SIZE,
                   PIPELINE_OVERLAP, firstFrame, features.get(), vecSize, frameNum, scorer, arenaLen, candidateNum,
                   mac, dict, text, net, mlf, samples.frameVolumes);
}

int recogTask::recogFromWavFile(recogParam& param, mlfClass& mlf, workerPool& pool) {
  double prepareSeconds = 0.0;
  const preparedWave wave = wavFilePrepare(*this, param, mlf, &prepareSeconds);
  printf("%4.3f sec: Read wave file \"%s\"\n", prepareSeconds, param.wavFile.c_str());

  return recogFromSamples(param, mlf, wave.samples.get(), wave.sampleCount, wave.fs, wave.nbits, pool, &wave.volumes);
}

int recogTask::recogFromSamples(recogParam& param, mlfClass& mlf, const int* samples, int sampleCount, int fs,
                                int nbits, workerPool& pool, const std::vector<int>* frameVolumes) {
  // The features are made on another thread while this one reads the models, the lexicons and
  // the texts and makes the net, which do not need them.
  featuresAhead features(featureSettingsOf(param), samples, sampleCount, fs, nbits, PIPELINE_FRAME_SIZE,
                         PIPELINE_OVERLAP);
  macroClass mac;
  dictClass dict;
  textClass text;
  netClass net;

  const double start = monotonicSeconds();
  mac.macroRead(param.macFile, true);
  mac.modelCountRead(param.modelCountFile);
  const sampleBuffer wave{samples, sampleCount, fs, nbits, frameVolumes};
  mac.layoutPrepare();
  const int modelNum = mac.MMF().modelNum;
  printf("%4.3f sec: Read \"%s\" (modelNum=%d) and \"%s\"\n", monotonicSeconds() - start, param.macFile.c_str(),
         modelNum, param.modelCountFile.c_str());

  dictPrepare(param, mac, dict, text, net);
  const std::vector<int> textIndex =
      recogUtterance(param, mac, dict, text, net, mlf, pool, &wave, &features);
  mac.macroFree();
  return textIndex.empty() ? -1 : textIndex[0];
}

}  // namespace tulim
