// The features of an utterance (end-point detection and MFCC) computed on a thread of their
// own while the caller reads the models, the lexicons and the net, which they do not need:
// they are about a tenth of a one-utterance run, on its main thread. Against the same tree
// computing them in line, in paired tulim-run processes on the bench task (two sessions of 40
// and 30 rounds of its 14 utterances, on 8 CPUs shared with other builds), a run's wall time
// falls by 2.0 to 2.7 ms (recog, "mac"), 1.7 to 2.6 (recog, "macb"), 0.9 to 1.4 (assess,
// "mac") and 1.4 to 1.6 (assess, "macb"), medians of the paired differences and 4 to 12 % of
// a run; its CPU time grows by 0.1 to 0.4 ms, under 1 %.
#pragma once

#include <string>

#include "featureSettings.h"
#include "workAhead.h"

namespace tulim {

class featuresAhead {
 public:
  // Starts recogTask::epdAndMfcc of the samples under settings on another thread, where its
  // fatal errors are silent. The samples must stay as they are until take.
  featuresAhead(const featureSettings& settings, const int* samples, int sampleCount, int fs, int nbits,
                int frameSize, int overlap);
  // What recogTask::epdAndMfccPrinted gives and prints for settings and the samples: the
  // features made ahead, their report printed now, when they were made under equal settings;
  // else, or where the thread failed, features made here, with their own output and errors.
  float* take(const featureSettings& settings, int& frameNum, int& vecSize, int& firstFrame);
  // Waits for the thread; features not taken are freed.
  ~featuresAhead();
  featuresAhead(const featuresAhead&) = delete;
  featuresAhead& operator=(const featuresAhead&) = delete;

 private:
  void compute();

  const featureSettings m_settings;
  const int* m_samples;
  int m_sampleCount, m_fs, m_nbits, m_frameSize, m_overlap;
  // What the thread made: features (null when it failed), their counts and its report.
  float* m_features = nullptr;
  int m_frameNum = 0, m_vecSize = 0, m_firstFrame = 0;
  std::string m_report;
  workAhead m_work;  // last: it starts once the rest is made
};

}  // namespace tulim
