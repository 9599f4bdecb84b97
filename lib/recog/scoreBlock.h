// How the scores of one block of the search are shared out: the one way the pool's threads
// score beside the search. The block's states and frames are cut into tasks (a few states over
// a chunk of frames, earlier chunks first); the threads and the search take them in order,
// and the search waits for a row only until the tasks of its chunk are written, scoring the
// tasks left meanwhile.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <vector>

#include "stateScorer.h"
#include "workerPool.h"

namespace tulim {

class scoreBlockStage {
 public:
  // The tasks of request over frames request.first..last, written into the scorer's rows.
  scoreBlockStage(stateScorer& scorer, const stateScorer::blockRequest& request, int last);
  scoreBlockStage(const scoreBlockStage&) = delete;
  scoreBlockStage& operator=(const scoreBlockStage&) = delete;

  // Hands the tasks to as many of pool's threads as keep the rows ahead of the search's steps
  // (none when the work is too little to share).
  workerPool::besideJob start(workerPool& pool);
  // Returns once frame t's tasks are written, taking tasks meanwhile; throws what scoring
  // them threw.
  void rowWait(int t);
  const float* rowOf(int t) { return m_scorer.rowAt(t); }
  // Tests shorten the wait before the search scores a held task again (TAKE_OVER_SECONDS).
  static void takeOverAfterSet(double seconds);

 private:
  stateScorer& m_scorer;
  int m_first;
  size_t m_frames;
  std::vector<int> m_keys;
  double m_stepWork;
  size_t m_framesAChunk, m_parts, m_chunks, m_tasks;
  std::unique_ptr<std::atomic<size_t>[]> m_done;  // per chunk: its tasks written
  std::atomic<size_t> m_next{0};                  // the next task not taken
  // Per task: UNTAKEN, SCORING, WRITING (claimed by whoever scored it first), WRITTEN. A task
  // held too long is scored again by the search, and whoever claims it first writes it (the
  // same numbers); the other's scores are dropped.
  enum : uint8_t { UNTAKEN, SCORING, WRITING, WRITTEN };
  std::unique_ptr<std::atomic<uint8_t>[]> m_stage;
  std::atomic<bool> m_failed{false};
  std::mutex m_errorMutex;
  std::exception_ptr m_error;

  // Takes the next task and scores it; false when none is left.
  bool take();
  // Scores task k, and writes it when it is the first to claim it.
  void score(size_t k);
  bool claim(size_t k);
};

}  // namespace tulim
