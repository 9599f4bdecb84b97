/*
 * Scores the states of a model set against feature frames, for two callers. For a search,
 * searchBegin gives each distinct emitting state of the net a column, and blockScores fills rows
 * of those columns on the worker pool, either for every frame or for a moving window. missScore
 * scores states that fall outside a block and stores them into the rows when it can. modelProb and
 * modelProbs later score one model over a span of frames, and they reuse the search's kept rows
 * for frames whose features match the saved copy.
 */
#include "stateScorer.h"

#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <new>

#include "scoreBlock.h"
#include "tuning.h"
#include "utility.h"

namespace tulim {

// The search and the scorer are one module to their users: messages name it "viterbi".
#define VITERBI_HERE __LINE__, "viterbi"

namespace {

// Bound on width times frames for keeping a row for every frame of a search; searchBegin reads it,
// so a change affects the next search only.
std::atomic<size_t> g_keptScoresMax{tuning::KEPT_SCORES_MAX};

}  // namespace

void stateScorer::keptScoresMaxSet(size_t values) { g_keptScoresMax.store(values, std::memory_order_relaxed); }

// The model set's generation is recorded here, so streamsCheck can refuse scoring after the set
// changes under this layout. A negative modelNum becomes 0.
stateScorer::stateScorer(const macroClass& models, int modelNum, workerPool& pool, kernelBuild kernel)
    : m_models(models),
      m_gauss(models.gaussianLayout()),
      m_generation(models.generation()),
      m_modelNum(modelNum > 0 ? modelNum : 0),
      m_pool(pool),
      m_kernel(stateKernelOf(kernel)),
      m_blockKernel(stateBlockKernelOf(kernel)) {}

stateScorer::~stateScorer() = default;

// ---- Checks -----------------------------------------------------------------------------

void stateScorer::streamsCheck(int dim) {
  if (m_models.generation() != m_generation)
    errorThrowf("Error: the model set changed after this scorer took its scoring layout (line %d of file %s)",
                VITERBI_HERE);
  int streamNum = m_models.MMF().streamNum;
  if (streamNum < 1 || streamNum > MAX_STREAM_NUM)
    errorThrowf("Error: streamNum=%d out of [1, %d] (line %d of file %s)", streamNum, MAX_STREAM_NUM, VITERBI_HERE);
  // Stream offsets are the prefix sums of the widths, for example widths 13, 13, 13 give offsets
  // 0, 13, 26 and a sum of 39 that dim must equal.
  m_streamOffset.assign(static_cast<size_t>(streamNum), 0);
  m_streamWidth.assign(m_models.MMF().streamWidth, m_models.MMF().streamWidth + streamNum);
  int sum = 0;
  for (int s = 0; s < streamNum; s++) {
    int width = m_models.MMF().streamWidth[s];
    if (width < 1 || width > MAX_PARAM_NUM)
      errorThrowf("Error: streamWidth[%d]=%d out of [1, MAX_PARAM_NUM=%d] (line %d of file %s)", s, width,
                  MAX_PARAM_NUM, VITERBI_HERE);
    m_streamOffset[static_cast<size_t>(s)] = sum;
    sum += width;
  }
  if (dim != sum)
    errorThrowf("Error: feature dimension %d differs from the sum %d of the stream widths (line %d of file %s)", dim,
                sum, VITERBI_HERE);
}

void stateScorer::modelCheck(int modelIdx, int node) const {
  // An index must be below both the set's model count and the count this scorer sized its tables
  // for.
  int limit = std::min(m_models.MMF().modelNum, m_modelNum);
  // The node is named in the message only when the caller gives one, so -1 selects the plain
  // message.
  if ((modelIdx < 0 || modelIdx >= limit) && node >= 0)
    errorThrowf("Error: model index %d of node %d out of [0, %d) (line %d of file %s)", modelIdx, node, limit,
                VITERBI_HERE);
  if (modelIdx < 0 || modelIdx >= limit)
    errorThrowf("Error: model index %d out of [0, %d) (line %d of file %s)", modelIdx, limit, VITERBI_HERE);
  const hmmModel& model = m_models.MMF().model[static_cast<size_t>(modelIdx)];
  // Two of the states are non-emitting, so 3 allows one emitting state and MAX_STATE_NUM+2 allows
  // the most a column key can hold.
  if (model.stateNum < 3 || model.stateNum > MAX_STATE_NUM + 2)
    errorThrowf("Error: model %s has stateNum=%d out of [3, %d] (line %d of file %s)", model.str.c_str(),
                model.stateNum, MAX_STATE_NUM + 2, VITERBI_HERE);
  for (int q = 0; q < model.stateNum - 2; q++)
    for (int s = 0; s < m_models.MMF().streamNum; s++) {
      int mixtureNum = model.state[q].stream[s].mixtureNum;
      if (mixtureNum < 0 || mixtureNum > MAX_MIXTURE_NUM)
        errorThrowf("Error: mixtureNum=%d exceeds MAX_MIXTURE_NUM=%d in model %s (line %d of file %s)", mixtureNum,
                    MAX_MIXTURE_NUM, model.str.c_str(), VITERBI_HERE);
    }
}

// ---- Scores -----------------------------------------------------------------------------

float stateScorer::stateScore(const float* x, int modelIdx, int state) const {
  float sum[MAX_STREAM_NUM];
  // The kernel writes one sum per stream into sum, and the state's score is their total.
  m_kernel(x, &m_gauss->block(modelIdx, state, 0), m_streamOffset.data(), m_streamWidth.data(),
           m_models.MMF().streamNum, sum);
  float p = 0.0f;
  for (int s = 0; s < m_models.MMF().streamNum; s++) p += sum[s];
  return p;
}

void stateScorer::stateScoresOf(const float* x, size_t stride, int count, int modelIdx, int state, float* out) const {
  m_blockKernel(x, stride, count, &m_gauss->block(modelIdx, state, 0), m_streamOffset.data(), m_streamWidth.data(),
                m_models.MMF().streamNum, out);
}

// An estimate of cost for the pool: the padded Gaussian block of each stream times that stream's
// width, with the stream count clamped into [0, MAX_STREAM_NUM].
double stateScorer::stateWorkIn(const macroClass& models, const gaussLayout& gauss, int modelIdx, int state) {
  const hmmSet& set = models.MMF();
  double work = 0.0;
  for (int s = 0; s < std::min(std::max(set.streamNum, 0), MAX_STREAM_NUM); s++)
    work += static_cast<double>(gauss.block(modelIdx, state, s).pad) * set.streamWidth[s];
  return work;
}

double stateScorer::stateWork(int modelIdx, int state) const {
  return stateWorkIn(m_models, *m_gauss, modelIdx, state);
}

// ---- A search's scores ------------------------------------------------------------------

void stateScorer::searchBegin(const float* features, int dim, int frameNum, const std::vector<int>& netModels) {
  m_features = features;
  m_dim = dim;
  m_frameNum = std::max(frameNum, 0);
  // Columns follow the first appearance of each (model, state) in netModels, and a repeated model
  // adds none, so the row width is the number of distinct emitting states.
  m_columnOf.assign(static_cast<size_t>(m_modelNum) * MAX_STATE_NUM, -1);
  m_columnKey.clear();
  for (const int model : netModels) {
    const int states = m_models.MMF().model[static_cast<size_t>(model)].stateNum - 2;
    for (int q = 0; q < states; q++) {
      const size_t key = static_cast<size_t>(model) * MAX_STATE_NUM + static_cast<size_t>(q);
      if (m_columnOf[key] >= 0) continue;
      m_columnOf[key] = static_cast<int>(m_columnKey.size());
      m_columnKey.push_back(static_cast<int>(key));
    }
  }
  const size_t width = m_columnKey.size();
  const size_t all = width * static_cast<size_t>(m_frameNum);
  // For example, 100 columns over 500 frames make 50000 values, and every frame keeps its row only
  // if that fits the bound; otherwise rows hold a window of at most WINDOW_FRAMES frames.
  m_rowsKept = width > 0 && all <= g_keptScoresMax.load(std::memory_order_relaxed);
  m_rowNum = m_rowsKept ? m_frameNum : std::min(m_frameNum, tuning::WINDOW_FRAMES);
  m_rowFirst = 0;
  // Allocating at least one float means an empty net still gets storage, so a null pointer means
  // only failed allocation. The zero fill marks each value as not yet scored.
  m_rows.reset(
      static_cast<float*>(std::calloc(std::max<size_t>(width * static_cast<size_t>(m_rowNum), 1), sizeof(float))));
  if (!m_rows) throw std::bad_alloc();
  if (m_rowsKept) {
    // The features are copied so keptRowsCompare can tell whether a later span's frames are the
    // ones these rows were scored from.
    m_keptFeatures.assign(features, features + static_cast<size_t>(m_frameNum) * static_cast<size_t>(dim));
    m_rowSame.assign(static_cast<size_t>(m_frameNum), 0);
  } else {
    m_keptFeatures.clear();
    m_rowSame.clear();
  }
}

void stateScorer::windowMove(int first) {
  if (m_rowsKept || first == m_rowFirst) return;
  m_rowFirst = first;
  // The window's rows are cleared to zero on each move, so scores of the old frames are never read
  // as the new ones.
  std::memset(m_rows.get(), 0, m_columnKey.size() * static_cast<size_t>(m_rowNum) * sizeof(float));
}

float stateScorer::missScore(int t, int key) {
  const float* x = m_features + static_cast<size_t>(t) * static_cast<size_t>(m_dim);
  // The key splits back into model and state, for example model 7 state 2 for key
  // 7*MAX_STATE_NUM+2.
  const float value = stateScore(x, key / MAX_STATE_NUM, key % MAX_STATE_NUM);
  const int c = m_columnOf[static_cast<size_t>(key)];
  // The score is stored when the state has a column and its frame's row is present, so a later
  // read of that cell finds it.
  if (c >= 0 && rowHeld(t)) rowAt(t)[c] = value;
  return value;
}

stateScorer::scoreBlock stateScorer::blockScores(const blockRequest& request) {
  int last = request.last;
  if (!m_rowsKept) {
    windowMove(request.first);
    // A windowed request is cut at the window's end; the returned block's last frame tells the
    // caller where to ask again.
    last = std::min(last, m_rowFirst + m_rowNum - 1);
  }
  auto stage = std::make_unique<scoreBlockStage>(*this, request, last);
  scoreBlock block(std::move(stage), last);
  // The stage starts on the pool before the block is returned, so the caller can step over the
  // first frames while later ones are still being scored.
  block.m_job = block.m_stage->start(m_pool);
  return block;
}

// ---- Model score over a span ------------------------------------------------------------

void stateScorer::keptRowsCompare(const float* features, int dim, int frameId1, int frameId2) {
  if (!m_rowsKept || dim != m_dim) return;
  const int last = std::min(frameId2, m_frameNum - 1);
  const size_t rowBytes = static_cast<size_t>(dim) * sizeof(float);
  for (int f = std::max(frameId1, 0); f <= last; f++) {
    uint8_t& same = m_rowSame[static_cast<size_t>(f)];
    if (same) continue;
    const size_t at = static_cast<size_t>(f) * static_cast<size_t>(dim);
    // Each frame's value records whether it was compared and how: 0 not yet compared, 1 equal to
    // the kept copy, 2 different. Frames already compared are skipped when spans overlap.
    same = std::memcmp(features + at, m_keptFeatures.data() + at, rowBytes) == 0 ? 1 : 2;
  }
}

float stateScorer::modelProb(const float* features, int dim, int frameId1, int frameId2, int modelIdx) {
  if (!spanCheck(dim, frameId1, frameId2, modelIdx)) return LZERO;
  // The marks are cleared on each call because the features passed in may differ from those of the
  // previous call.
  std::fill(m_rowSame.begin(), m_rowSame.end(), 0);
  keptRowsCompare(features, dim, frameId1, frameId2);
  std::vector<float> out(1);
  spansScore(features, dim, {{frameId1, frameId2, modelIdx}}, {0}, out);
  return out[0];
}

bool stateScorer::spanCheck(int dim, int frameId1, int frameId2, int modelIdx) {
  // In 64 bits: the span of two arbitrary ints need not fit in one.
  const int64_t n = static_cast<int64_t>(frameId2) - frameId1 + 1;
  // A span shorter than MAX_STATE_NUM frames gets a warning and scores LZERO without an error.
  if (n < MAX_STATE_NUM) {
    printf("Warning in viterbiClass::modelProb: modelIdx=%d, frameId1=%d, frameId2=%d, frameNum=%" PRId64
           "<MAX_STATE_NUM=%d\n",
           modelIdx, frameId1, frameId2, n, MAX_STATE_NUM);
    return false;
  }
  if (frameId1 < 0) errorThrowf("Error: frameId1=%d < 0 (line %d of file %s)", frameId1, VITERBI_HERE);
  streamsCheck(dim);
  modelCheck(modelIdx, -1);
  return true;
}

void stateScorer::spansScoresOf(const float* features, int dim, const modelSpan* spans, size_t spanNum,
                                std::vector<float>& scores, int& first, int& frames) const {
  // Every span in the batch is scored as spans[0]'s model; spansScore passes the spans of one
  // model only.
  const int modelIdx = spans[0].modelIdx;
  const int Q = m_models.MMF().model[static_cast<size_t>(modelIdx)].stateNum - 2;
  // The runs of frames the spans cover, merged where they overlap or touch: neighbouring phones'
  // spans make one run, scored with the frames side by side in the vectors, where a span alone
  // fills them only partly.
  std::vector<std::pair<int, int>> runs;
  // For example, spans [10,20], [21,30] and [40,45] merge into runs [10,30] and [40,45]. The
  // 64-bit comparison keeps second + 1 from overflowing at INT_MAX.
  for (size_t i = 0; i < spanNum; i++) runs.push_back({spans[i].frameId1, spans[i].frameId2});
  std::sort(runs.begin(), runs.end());
  size_t merged = 0;
  for (size_t i = 1; i < runs.size(); i++)
    if (static_cast<int64_t>(runs[i].first) <= static_cast<int64_t>(runs[merged].second) + 1)
      runs[merged].second = std::max(runs[merged].second, runs[i].second);
    else
      runs[++merged] = runs[i];
  runs.resize(merged + 1);
  first = runs.front().first;
  int last = first;
  for (const auto& run : runs) last = std::max(last, run.second);
  frames = last - first + 1;
  // One row of frames per state starts at frame first, so with the runs above it is 36 wide. The
  // gap 31..39 stays zero and no span reads it.
  scores.assign(static_cast<size_t>(Q) * static_cast<size_t>(frames), 0.0f);
  const size_t stride = static_cast<size_t>(dim);
  for (int q = 0; q < Q; q++) {
    // The scores the search kept, on frames equal to its own; the rest scored here.
    const int c = m_rowsKept && dim == m_dim ? m_columnOf[static_cast<size_t>(modelIdx) * MAX_STATE_NUM + q] : -1;
    float* out = scores.data() + static_cast<size_t>(q) * static_cast<size_t>(frames);
    for (const auto& run : runs) {
      float* at = out + (run.first - first);
      const int n = run.second - run.first + 1;
      int missing = 0;
      for (int r = 0; r < n; r++) {
        const int f = run.first + r;
        // A kept score is used only for a frame marked equal, inside the search's frames, for a
        // state with a column. Zero stands for missing, the same mark the zeroed rows use.
        at[r] = c >= 0 && f < m_frameNum && m_rowSame[static_cast<size_t>(f)] == 1
                    ? m_rows[static_cast<size_t>(f) * m_columnKey.size() + static_cast<size_t>(c)]
                    : 0.0f;
        missing += at[r] == 0.0f;
      }
      // The frames the search kept none of, a stretch at a time.
      const float* x = features + static_cast<size_t>(run.first) * stride;
      for (int r = 0; missing > 0 && r < n;) {
        if (at[r] != 0.0f) {
          r++;
          continue;
        }
        int end = r + 1;
        while (end < n && at[end] == 0.0f) end++;
        // Each stretch of missing frames is scored in one block call, with the frames side by
        // side.
        stateScoresOf(x + static_cast<size_t>(r) * stride, stride, end - r, modelIdx, q, at + r);
        missing -= end - r;
        r = end;
      }
    }
  }
}

float stateScorer::spanRecursion(const float* scores, int frames, int frameId1, int frameId2, int modelIdx) const {
  const int Q = m_models.MMF().model[static_cast<size_t>(modelIdx)].stateNum - 2;
  auto score = [&](int q, int f) { return scores[static_cast<size_t>(q) * static_cast<size_t>(frames) + f]; };
  float prev[MAX_STATE_NUM], cur[MAX_STATE_NUM];
  for (int q = 0; q < MAX_STATE_NUM; q++) prev[q] = LZERO;
  // The path must begin in the first emitting state on the span's first frame, and states the path
  // has not yet reached hold LZERO.
  prev[0] = deadFloor(score(0, frameId1));
  for (int f = frameId1 + 1; f <= frameId2; f++) {
    cur[0] = deadFloor(transProb(modelIdx, 0, 0) + prev[0] + score(0, f));
    for (int q = 1; q < Q; q++) {
      float stay = transProb(modelIdx, q, q) + prev[q];
      float move = transProb(modelIdx, q - 1, q) + prev[q - 1];
      // Each state takes the better of staying and advancing from the state before, then adds its
      // emission score for the frame.
      cur[q] = deadFloor(std::max(move, stay) + score(q, f));
    }
    for (int q = 0; q < Q; q++) prev[q] = cur[q];
  }
  // The result is the best path that ends in the last emitting state on the span's last frame.
  return prev[Q - 1];
}

void stateScorer::spansScore(const float* features, int dim, const std::vector<modelSpan>& spans,
                             const std::vector<size_t>& which, std::vector<float>& out) const {
  std::vector<modelSpan> mine;
  for (size_t i : which) mine.push_back(spans[i]);
  std::vector<float> scores;
  int first = 0, frames = 0;
  spansScoresOf(features, dim, mine.data(), mine.size(), scores, first, frames);
  for (size_t i : which)
    out[i] = spanRecursion(scores.data(), frames, spans[i].frameId1 - first, spans[i].frameId2 - first,
                           spans[i].modelIdx);
}

void stateScorer::modelProbs(const float* features, int dim, const std::vector<modelSpan>& spans,
                             std::vector<float>& out) {
  // A span that fails its check keeps LZERO.
  out.assign(spans.size(), LZERO);
  // Checks and warnings first, in the order of the spans, as the calls one by one give them;
  // then nothing on the threads can fail or print.
  std::vector<std::vector<size_t>> byModel(static_cast<size_t>(m_modelNum));
  for (size_t i = 0; i < spans.size(); ++i) {
    const modelSpan& span = spans[i];
    // A span goes into a model group only after spanCheck has passed, which includes modelCheck,
    // so its modelIdx is already known to be below m_modelNum when used as an index.
    if (spanCheck(dim, span.frameId1, span.frameId2, span.modelIdx))
      byModel[static_cast<size_t>(span.modelIdx)].push_back(i);
  }
  std::fill(m_rowSame.begin(), m_rowSame.end(), 0);
  // Every span is compared, including those that failed their check; keptRowsCompare clamps a
  // negative start to frame 0.
  for (const modelSpan& span : spans) keptRowsCompare(features, dim, span.frameId1, span.frameId2);
  std::vector<int> used;
  for (size_t m = 0; m < byModel.size(); ++m)
    if (!byModel[m].empty()) used.push_back(static_cast<int>(m));
  double work = 0.0;
  for (int m : used)
    for (size_t i : byModel[static_cast<size_t>(m)]) {
      const int states = m_models.MMF().model[static_cast<size_t>(m)].stateNum - 2;
      for (int q = 0; q < states; q++)
        work += stateWork(m, q) * (static_cast<double>(spans[i].frameId2) - spans[i].frameId1 + 1);
    }
  // A model's spans stay on one thread.
  m_pool.run(
      used.size(),
      [&](size_t k) { spansScore(features, dim, spans, byModel[static_cast<size_t>(used[k])], out); },
      work);
}

}  // namespace tulim
