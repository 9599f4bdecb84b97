/*
 * Scores one block of search frames as tasks shared by the pool's threads and the search thread.
 * The constructor cuts the block's state keys into parts and its frames into chunks, and task k is
 * chunk k / m_parts, part k % m_parts, so the shared counter m_next hands out earlier chunks
 * first. A task scores into a local buffer, claims its stage entry, writes the rows and then
 * counts itself in its chunk's m_done. rowWait holds the search on one chunk's count, taking tasks
 * meanwhile and, after the take-over time, scoring again the tasks still held; it then rethrows
 * the first error kept.
 */
#include "scoreBlock.h"

#include <algorithm>
#include <cmath>

#include "platform/platformClock.h"
#include "tuning.h"

namespace tulim {

namespace {

// Atomic because tests change it while pool threads may be reading it.
std::atomic<double> g_takeOverSeconds{tuning::TAKE_OVER_SECONDS};

}  // namespace

void scoreBlockStage::takeOverAfterSet(double seconds) { g_takeOverSeconds.store(seconds, std::memory_order_relaxed); }

scoreBlockStage::scoreBlockStage(stateScorer& scorer, const stateScorer::blockRequest& request, int last)
    : m_scorer(scorer),
      m_first(request.first),
      m_frames(last >= request.first ? static_cast<size_t>(last - request.first + 1) : 0),
      m_keys(request.keys, request.keys + request.keyNum),
      m_stepWork(request.stepWork) {
  // At least 1 even for an empty block: with m_frames 0 this gives 1, so m_chunks and m_tasks come
  // out 0 instead of dividing by zero.
  m_framesAChunk = std::max<size_t>(1, std::min(tuning::FRAMES_A_CHUNK, m_frames));
  // Rounded up: 10 keys at 4 states a task give 3 parts, the last holding 2.
  m_parts = (m_keys.size() + tuning::STATES_A_TASK - 1) / tuning::STATES_A_TASK;
  m_chunks = (m_frames + m_framesAChunk - 1) / m_framesAChunk;
  m_tasks = m_parts * m_chunks;
  m_done.reset(new std::atomic<size_t>[std::max<size_t>(m_chunks, 1)]);
  for (size_t c = 0; c < m_chunks; c++) m_done[c].store(0, std::memory_order_relaxed);
  m_stage.reset(new std::atomic<uint8_t>[std::max<size_t>(m_tasks, 1)]);
  for (size_t k = 0; k < m_tasks; k++) m_stage[k].store(UNTAKEN, std::memory_order_relaxed);
}

workerPool::besideJob scoreBlockStage::start(workerPool& pool) {
  double work = 0.0;
  // A key packs its model and its state as model * MAX_STATE_NUM + state, so the work summed is
  // one frame's worth for all the block's states.
  for (const int key : m_keys) work += m_scorer.stateWork(key / MAX_STATE_NUM, key % MAX_STATE_NUM);
  const size_t helpers = pool.helpersBeside(work, m_stepWork, work * static_cast<double>(m_frames));
  // Each helper keeps taking tasks until the job is ended or none is left.
  return pool.beside(helpers, [this](size_t, const std::atomic<bool>& ended) {
    while (!ended.load(std::memory_order_relaxed) && take()) {
    }
  });
}

bool scoreBlockStage::claim(size_t k) {
  // The weak exchange reloads held when it fails, so the loop ends once another scorer has moved
  // the task to WRITING or WRITTEN.
  uint8_t held = m_stage[k].load(std::memory_order_acquire);
  while (held < WRITING)
    if (m_stage[k].compare_exchange_weak(held, WRITING, std::memory_order_acq_rel)) return true;
  return false;
}

void scoreBlockStage::score(size_t k) {
  const size_t chunk = k / m_parts, part = k % m_parts;
  const size_t f0 = chunk * m_framesAChunk, f1 = std::min(m_frames, f0 + m_framesAChunk);
  const size_t begin = part * tuning::STATES_A_TASK, end = std::min(m_keys.size(), begin + tuning::STATES_A_TASK);
  // Scores go to this buffer first, so two scorers of one task never write rows at the same time;
  // only the claimer copies them out.
  float scores[tuning::STATES_A_TASK * tuning::FRAMES_A_CHUNK];
  std::exception_ptr fault;
  try {
    const int dim = m_scorer.m_dim;
    const float* x = m_scorer.m_features + (static_cast<size_t>(m_first) + f0) * static_cast<size_t>(dim);
    for (size_t i = begin; i < end; i++)
      m_scorer.stateScoresOf(x, static_cast<size_t>(dim), static_cast<int>(f1 - f0), m_keys[i] / MAX_STATE_NUM,
                             m_keys[i] % MAX_STATE_NUM, scores + (i - begin) * m_framesAChunk);
  } catch (...) {
    fault = std::current_exception();
  }
  // The loser of the claim drops both its scores and any fault.
  if (!claim(k)) return;
  if (fault) {
    std::lock_guard<std::mutex> lock(m_errorMutex);
    if (!m_error) m_error = fault;
    m_failed.store(true, std::memory_order_release);
  } else {
    for (size_t f = f0; f < f1; f++) {
      float* row = m_scorer.rowAt(m_first + static_cast<int>(f));
      for (size_t i = begin; i < end; i++)
        row[m_scorer.column(m_keys[i])] = scores[(i - begin) * m_framesAChunk + (f - f0)];
    }
  }
  m_stage[k].store(WRITTEN, std::memory_order_release);
  // Counted even when it failed, so that no wait for its row lasts for ever.
  m_done[chunk].fetch_add(1, std::memory_order_release);
}

bool scoreBlockStage::take() {
  const size_t k = m_next.fetch_add(1, std::memory_order_relaxed);
  if (k >= m_tasks) return false;
  uint8_t untaken = UNTAKEN;
  // The exchange fails when the search already scored this task in rowWait; true is still returned
  // so the caller takes the next one.
  if (m_stage[k].compare_exchange_strong(untaken, SCORING, std::memory_order_acq_rel)) score(k);
  return true;
}

void scoreBlockStage::rowWait(int t) {
  const size_t chunk = static_cast<size_t>(t - m_first) / m_framesAChunk;
  // The tasks left are taken in order, so a row whose tasks are all taken is being finished by
  // the threads: a wait of one task at most, unless a thread is held up.
  if (chunk < m_chunks && m_done[chunk].load(std::memory_order_acquire) < m_parts) {
    const double since = monotonicSeconds();
    while (m_done[chunk].load(std::memory_order_acquire) < m_parts) {
      // The task taken may belong to a later chunk; once none is left, the thread only spins.
      if (!take()) cpuRelax();
      if (monotonicSeconds() - since < g_takeOverSeconds.load(std::memory_order_relaxed)) continue;
      // Only taken tasks can be held; the untaken ones fall to take() in this loop.
      const size_t taken = std::min(m_next.load(std::memory_order_relaxed), m_tasks);
      for (size_t k = chunk * m_parts; k < std::min(taken, (chunk + 1) * m_parts); k++)
        if (m_stage[k].load(std::memory_order_acquire) < WRITING) score(k);
    }
  }
  // Checked even when the chunk was already done, so a failure in any task surfaces at the next
  // row asked for.
  if (m_failed.load(std::memory_order_acquire)) {
    std::lock_guard<std::mutex> lock(m_errorMutex);
    std::rethrow_exception(m_error);
  }
}

// ---- The block as the search holds it ---------------------------------------------------

stateScorer::scoreBlock::scoreBlock(std::unique_ptr<scoreBlockStage> stage, int last)
    : m_stage(std::move(stage)), m_last(last) {}

stateScorer::scoreBlock::scoreBlock(scoreBlock&& other) noexcept
    : m_stage(std::move(other.m_stage)), m_job(std::move(other.m_job)), m_last(other.m_last) {}

stateScorer::scoreBlock::~scoreBlock() = default;

const float* stateScorer::scoreBlock::row(int t) {
  m_stage->rowWait(t);
  return m_stage->rowOf(t);
}

}  // namespace tulim
