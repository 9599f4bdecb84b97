/*
 * Runs the features step on a worker thread from construction, and take hands its result to the
 * caller once: the features made ahead when the settings match, else ones computed in line.
 * compute writes the members on the thread; waiting on m_work orders that before any read.
 */
#include "featuresAhead.h"

#include <cstdio>
#include <cstdlib>

#include "recogTask.h"
#include "utility.h"

namespace tulim {

featuresAhead::featuresAhead(const featureSettings& settings, const int* samples, int sampleCount, int fs, int nbits,
                             int frameSize, int overlap)
    : m_settings(settings),
      m_samples(samples),
      m_sampleCount(sampleCount),
      m_fs(fs),
      m_nbits(nbits),
      m_frameSize(frameSize),
      m_overlap(overlap),
      m_work([this] { compute(); }) {}

void featuresAhead::compute() {
  // A fault is reported by take, which computes them again in line for its message and output.
  errorTrial trial;
  try {
    m_features = recogTask::epdAndMfcc(m_settings, m_samples, m_sampleCount, m_fs, m_nbits, m_frameSize, m_overlap,
                                       m_frameNum, m_vecSize, m_firstFrame, m_report);
  } catch (...) {
    // m_features stays null: take makes them in line.
  }
}

float* featuresAhead::take(const featureSettings& settings, int& frameNum, int& vecSize, int& firstFrame) {
  m_work.wait();
  // Features made under other settings are freed rather than returned.
  if (!m_features || settings != m_settings) {
    free(m_features);
    m_features = nullptr;
    return recogTask::epdAndMfccPrinted(settings, m_samples, m_sampleCount, m_fs, m_nbits, m_frameSize, m_overlap,
                                        frameNum, vecSize, firstFrame);
  }
  // The thread's report is printed only now, at the step's place in the run's output.
  fwrite(m_report.data(), 1, m_report.size(), stdout);
  frameNum = m_frameNum;
  vecSize = m_vecSize;
  firstFrame = m_firstFrame;
  float* features = m_features;
  // Ownership passes to the caller; nulling keeps the destructor from freeing them.
  m_features = nullptr;
  return features;
}

featuresAhead::~featuresAhead() {
  m_work.wait();  // compute throws nothing
  free(m_features);
}

}  // namespace tulim
