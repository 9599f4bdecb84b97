// The emission scores of the states of one prepared model set, for the Viterbi search and the
// phone ranking. The search asks for the scores of blocks of frames (blockScores), which the
// threads of the scorer's pool compute beside it; the ranking asks for the best score of a
// model over spans of frames (modelProbs). Behind both stands one store: a row of scores a
// frame, a column a state of the search's net, kept after the search for the spans over the
// same frames.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "gaussLayout.h"
#include "macroClass.h"
#include "mixtureSum.h"
#include "workerPool.h"

namespace tulim {

class stateScorer {
 public:
  // Scores models 0..modelNum-1 of models with the layout of its last layoutPrepare (a fatal
  // error when it has changed since), the work shared out on the threads of pool. The set must
  // not change while the scorer lives; if it does, the checks before the next search or span
  // score fail rather than score it stale.
  stateScorer(const macroClass& models, int modelNum, workerPool& pool, kernelBuild kernel = kernelBuildFastest());
  ~stateScorer();
  stateScorer(const stateScorer&) = delete;
  stateScorer& operator=(const stateScorer&) = delete;

  const macroClass& models() const { return m_models; }
  float transProb(int modelIdx, int from, int to) const {
    return m_models.MMF().model[static_cast<size_t>(modelIdx)].transProb[from + 1][to + 1];
  }

  // ---- Checks, before anything is scored --------------------------------------------------

  // The set unchanged since the scorer took its layout, its streams, and a frame of dim values
  // that they split exactly.
  void streamsCheck(int dim);
  // A model index the set and the scorer hold, with a state count and mixture counts in their
  // limits; node >= 0 names the net node that asks for it in the message.
  void modelCheck(int modelIdx, int node) const;

  // ---- A search's scores ------------------------------------------------------------------

  // Sets out the scores of a search over frameNum frames of dim values at features (checked by
  // streamsCheck), whose net holds the states of netModels (one entry for each model of each
  // node, repeats allowed): a row a frame, a column (column) a state. Every score handed out
  // from now on is kept, where the rows of every frame fit, for the spans scored after the
  // search on the same frames, until the next search.
  void searchBegin(const float* features, int dim, int frameNum, const std::vector<int>& netModels);
  // The column of state key (model * MAX_STATE_NUM + state) of the net in the search's rows.
  int column(int key) const { return m_columnOf[static_cast<size_t>(key)]; }
  // The columns: the net's distinct states.
  size_t columnNum() const { return m_columnKey.size(); }

  // The scores of the states keys (of the net) on frames first..last of the search, in rows
  // that the pool's threads fill while the caller steps through them. The caller's step over a
  // frame takes about stepWork as a state's score takes stateWork: the threads that keep the
  // rows ahead of the steps take part, no more.
  struct blockRequest {
    int first;
    int last;
    const int* keys;
    size_t keyNum;
    double stepWork;
  };
  class scoreBlock;
  // The block of request, to its last frame or the last the rows hold at once (last()).
  scoreBlock blockScores(const blockRequest& request);
  // The score of state key (of the net) on frame t of the search, row being frame t's row of
  // a block: the row's when it holds it (a row holds 0 where it holds none), or computed now
  // and kept in the row.
  float score(const float* row, int t, int key) {
    const float held = row[m_columnOf[static_cast<size_t>(key)]];
    return held != 0.0f ? held : missScore(t, key);
  }

  // The emission score of the state on the frame x: the sum of its streams' scores, computed
  // now.
  float stateScore(const float* x, int modelIdx, int state) const;

  // ---- Spans, for the phone ranking --------------------------------------------------------

  // Best log score of model modelIdx over frames frameId1..frameId2 (inclusive), one state
  // after another with no entry or exit transition; LZERO with a warning for fewer than
  // MAX_STATE_NUM frames.
  float modelProb(const float* features, int dim, int frameId1, int frameId2, int modelIdx);
  // One span of modelProbs: model modelIdx over frames frameId1..frameId2.
  struct modelSpan {
    int frameId1;
    int frameId2;
    int modelIdx;
  };
  // modelProb of every span into out (one value each), with the same checks, warnings and
  // numbers as calling modelProb span by span; the spans of different models are scored on the
  // pool's threads. Both take the scores the last search kept on frames equal to the span's.
  void modelProbs(const float* features, int dim, const std::vector<modelSpan>& spans, std::vector<float>& out);

  // Tests keep the rows of every frame below KEPT_SCORES_MAX values to see the window serve.
  static void keptScoresMaxSet(size_t values);

 private:
  friend class scoreBlockStage;

  const macroClass& m_models;
  std::shared_ptr<const gaussLayout> m_gauss;  // of the set being scored
  uint64_t m_generation;                       // of the set when m_gauss was taken
  int m_modelNum;
  workerPool& m_pool;
  stateKernel m_kernel;
  stateBlockKernel m_blockKernel;
  std::vector<int> m_streamOffset;  // first value of each stream in a frame
  std::vector<int> m_streamWidth;

  // The search's store. Columns: m_columnOf per key (-1 outside the net), m_columnKey per
  // column. Rows: m_rowNum rows of m_columnKey.size() scores for frames m_rowFirst on, 0 where
  // none is held; the rows of every frame of the search where they fit (m_rowsKept), else a
  // window of the frames of the block being scored, cleared for each block. The rows of every
  // frame are zeroed by the system as they are first written: a fill by one thread touched
  // every page before the scoring threads did.
  struct freeDeleter {
    void operator()(float* p) const { std::free(p); }
  };
  const float* m_features = nullptr;
  int m_dim = 0;
  int m_frameNum = 0;
  std::vector<int> m_columnOf;
  std::vector<int> m_columnKey;
  std::unique_ptr<float[], freeDeleter> m_rows;
  int m_rowFirst = 0;
  int m_rowNum = 0;
  bool m_rowsKept = false;
  // For the spans after the search: a copy of its frames, so that a span takes a kept score
  // only on a frame equal to the one it was computed on (m_rowSame: per frame, 0 not compared
  // yet, 1 equal, 2 different).
  std::vector<float> m_keptFeatures;
  std::vector<uint8_t> m_rowSame;

  float* rowAt(int t) { return m_rows.get() + static_cast<size_t>(t - m_rowFirst) * m_columnKey.size(); }
  float missScore(int t, int key);
  bool rowHeld(int t) const { return t >= m_rowFirst && t < m_rowFirst + m_rowNum; }
  // The window's rows, cleared, from frame first on.
  void windowMove(int first);
  // Compares the kept rows frameId1..frameId2 with the frames of features not compared yet.
  void keptRowsCompare(const float* features, int dim, int frameId1, int frameId2);

  // The steps (as workerPool::pays counts them) of one state's score for one frame.
  double stateWork(int modelIdx, int state) const;
  static double stateWorkIn(const macroClass& models, const gaussLayout& gauss, int modelIdx, int state);
  // Its scores on count frames from x on, stride values apart, into out: the same numbers.
  void stateScoresOf(const float* x, size_t stride, int count, int modelIdx, int state, float* out) const;
  // modelProb's checks and warning for one span; false when it scores LZERO without work.
  bool spanCheck(int dim, int frameId1, int frameId2, int modelIdx);
  // modelProb of the checked spans of one model spans[i] for each i of which, into out[i].
  void spansScore(const float* features, int dim, const std::vector<modelSpan>& spans, const std::vector<size_t>& which,
                  std::vector<float>& out) const;
  // The scores of the states of the spans' model (spanNum of them, one model) on every frame
  // from first on, frames of them a state, where the spans hold the frame.
  void spansScoresOf(const float* features, int dim, const modelSpan* spans, size_t spanNum, std::vector<float>& scores,
                     int& first, int& frames) const;
  // The best score of the model over frames frameId1..frameId2 of scores (counted from its first).
  float spanRecursion(const float* scores, int frames, int frameId1, int frameId2, int modelIdx) const;
};

// The stages of a block's scoring that the pool's threads and the caller share (scoreBlock.cpp).
class scoreBlockStage;

class stateScorer::scoreBlock {
 public:
  scoreBlock(scoreBlock&&) noexcept;
  scoreBlock& operator=(scoreBlock&&) = delete;
  // Stops the threads; what they scored stays in the rows.
  ~scoreBlock();

  int last() const { return m_last; }
  // Frame t's row (first <= t <= last), once the block's scores on it are whole: a score a
  // column, 0 where the block holds none. Throws what scoring the row threw.
  const float* row(int t);

 private:
  friend class stateScorer;
  scoreBlock(std::unique_ptr<scoreBlockStage> stage, int last);

  std::unique_ptr<scoreBlockStage> m_stage;
  workerPool::besideJob m_job;  // ends before the stage it works on goes
  int m_last;
};

}  // namespace tulim
