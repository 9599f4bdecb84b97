/*
 * Runs a beam-pruned Viterbi search of a feature sequence over a net of syllable nodes, keeping
 * candidates (node, model position in the syllable, state, score) as records of a fixed arena
 * reached through m_order, a permutation of pointers into it. search first checks the net and
 * scores the first frame (searchInit), then runs either the state pass (placesSearch, when
 * m_states builds) or the candidate pass, in which blocks of frames are scored on the scorer's
 * threads while each frame's candidates expand, recombine, sort and are pruned. Syllable and phone
 * ends go onto per-record list heads in m_history and are filled into the best candidates by
 * searchClose. m_scorer is set only while search runs.
 */
#include "viterbiClass.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "dictClass.h"
#include "scoreBlock.h"
#include "tuning.h"
#include "utility.h"

namespace tulim {

// Messages of this module name it "viterbi".
#define VITERBI_HERE __LINE__, "viterbi"

namespace {

// A candidate takes part in a frame's steps only with a score above LOG_SMALL; the rest are
// skipped as dead.
inline bool alive(const arenaCandidate& cand) { return cand.score > LOG_SMALL; }

// A live score's bits as an unsigned value that orders the scores from the highest down; the
// two zeros are one score.
inline uint32_t descendingOrder(float score) {
  // Assigning +0 turns -0 into +0, so both zeros give the same bits and the same key.
  if (score == 0.0f) score = 0.0f;
  uint32_t bits;
  std::memcpy(&bits, &score, sizeof bits);
  // Setting the sign bit of a non-negative float puts it above every negative, and inverting a
  // negative's bits makes larger magnitudes smaller, giving an ascending order; the final
  // inversion reverses it. Example: 0.0 gives key 0x7FFFFFFF and -1.0 (bits 0xBF800000) gives key
  // 0xBF800000, so 0.0 sorts first.
  const uint32_t ascending = (bits & 0x80000000u) ? ~bits : bits | 0x80000000u;
  return ~ascending;
}

// The count of frame t from that of the frame before.
int frameCount(int t, int N, int descCandidateNum) {
  // With descCandidateNum set, the count shrinks to 8/10 at frames 60 and 75, 7/10 at 100 and 6/10
  // at 120, never below 1; otherwise it is unchanged. Example: 100 becomes 80, 64, 44 (64*7/10 =
  // 44.8) and 26 (44*6/10 = 26.4).
  if (descCandidateNum) {
    // Tenths in integers: N * 0.7 in floating point falls just short of whole numbers
    // (90 * 0.7 truncates to 62).
    int64_t tenths = t == 60 || t == 75 ? 8 : t == 100 ? 7 : t == 120 ? 6 : 10;
    if (tenths < 10 && N > 0) N = std::max(1, static_cast<int>(static_cast<int64_t>(N) * tenths / 10));
  }
  return N;
}

}  // namespace

// A negative length is taken as 0, which allocates nothing; a later search with any candidates
// then fails the arena check in searchInit.
viterbiClass::viterbiClass(int arenaLen)
    : m_arenaLen(arenaLen > 0 ? arenaLen : 0), m_arena(nullptr), m_order(nullptr) {
  if (m_arenaLen > 0) {
    size_t len = static_cast<size_t>(m_arenaLen);
    // Records are small: their history lists stay empty until a search returns.
    m_arena = new (std::nothrow) arenaCandidate[len]();
    // m_order is malloc'd and released with free; on any failed allocation both are released
    // before the throw, and deleting or freeing a null pointer is harmless.
    m_order = static_cast<arenaCandidate**>(malloc(len * sizeof(arenaCandidate*)));
    if (!m_arena || !m_order) {
      delete[] m_arena;
      free(m_order);
      errorThrowf("Error: cannot allocate an arena of %d candidates (line %d of file %s)", m_arenaLen, VITERBI_HERE);
    }
    // m_order starts as the identity; the per-record vectors below hold one entry for each arena
    // record, reached through recordOf.
    for (int i = 0; i < m_arenaLen; i++) m_order[i] = &m_arena[i];
    m_held.assign(len, 0);
    m_sylHead.assign(len, -1);
    m_phoneHead.assign(len, -1);
    m_sortKey.resize(len);
    m_sortTmp.resize(len);
  }
}

viterbiClass::~viterbiClass() {
  delete[] m_arena;
  free(m_order);
}

// ---- Node finders -----------------------------------------------------------------------

int viterbiClass::startNodeFind(const std::vector<netNode>& nodes) const {
  // Counts each node's incoming direct links, ignoring out-of-range targets; exactly one node must
  // have none, and a count of zero or more than one throws.
  std::vector<int> entering(nodes.size(), 0);
  for (const netNode& node : nodes)
    for (int e : node.fanOutDirect)
      if (e >= 0 && static_cast<size_t>(e) < nodes.size()) entering[static_cast<size_t>(e)]++;
  int found = -1, count = 0;
  for (size_t i = 0; i < nodes.size(); i++)
    if (entering[i] == 0) {
      if (count == 0) found = static_cast<int>(i);
      count++;
    }
  if (count != 1) errorThrowf("Error: more than one starting nodes! (line %d of file %s)", VITERBI_HERE);
  return found;
}

int viterbiClass::endNodeFind(const std::vector<netNode>& nodes) const {
  // The end node is the only node with no direct successors; a count other than one throws.
  int found = -1, count = 0;
  for (size_t i = 0; i < nodes.size(); i++)
    if (nodes[i].fanOutDirect.empty()) {
      if (count == 0) found = static_cast<int>(i);
      count++;
    }
  if (count != 1) errorThrowf("Error: more than one ending nodes! (line %d of file %s)", VITERBI_HERE);
  return found;
}


// ---- History ----------------------------------------------------------------------------

void viterbiClass::sylAdd(arenaCandidate& cand, int dicIndex, int node, int endFrame) {
  // The new entry goes onto the record's list head, which m_history returns updated; records
  // copied from one another share the entries made before the copy.
  int& head = m_sylHead[recordOf(cand)];
  head = m_history.sylAdd(head, cand.sylNum, dicIndex, node, endFrame, cand.score);
  cand.sylNum++;
}

void viterbiClass::phoneAdd(arenaCandidate& cand, int modelPos, int endFrame) {
  int& head = m_phoneHead[recordOf(cand)];
  head = m_history.phoneAdd(head, cand.phoneNum, modelPos, endFrame, cand.score);
  cand.phoneNum++;
}

arenaCandidate* viterbiClass::candidateCopy(const arenaCandidate& src, int lastPos) {
  // lastPos at or past the arena length means the arena is full; the caller stops branching for
  // the frame.
  if (lastPos >= m_arenaLen) return nullptr;
  // The record at position lastPos is reused as the copy; its own history vectors are left alone,
  // and only the list heads are taken over from src.
  arenaCandidate* dst = m_order[lastPos];
  dst->stateIdx = src.stateIdx;
  dst->modelPos = src.modelPos;
  dst->node = src.node;
  dst->score = src.score;
  dst->sylNum = src.sylNum;
  dst->phoneNum = src.phoneNum;
  const size_t from = recordOf(src), to = recordOf(*dst);
  m_sylHead[to] = m_sylHead[from];
  m_phoneHead[to] = m_phoneHead[from];
  m_held[to] = 1;
  return dst;
}

void viterbiClass::historiesFill(int count) {
  for (int pos = 0; pos < count; pos++) historyFill(pos);
}

void viterbiClass::historyFill(int pos) {
  // Positions outside the arena are ignored.
  if (pos < 0 || pos >= m_arenaLen) return;
  arenaCandidate& cand = *m_order[pos];
  const size_t rec = recordOf(cand);
  m_history.fill(cand, m_sylHead[rec], m_phoneHead[rec]);
}

// ---- Search -----------------------------------------------------------------------------

int viterbiClass::search(const std::vector<netNode>& nodes, const dictClass& dict, const float* features, int dim,
                         int frameNum, int candidateNum, stateScorer& scorer, float beam, int descCandidateNum) {
  // The helpers reach the scorer through m_scorer, so it is set before searchInit and cleared once
  // the histories are filled.
  m_scorer = &scorer;
  int endNode = -1;
  const int firstNum = searchInit(nodes, dict, features, dim, frameNum, candidateNum, descCandidateNum, endNode);
  // The state pass is taken only when searchInit could build it; both passes return the count of
  // positions searchClose reads.
  const int N = m_placesOn ? placesSearch(frameNum, beam, endNode, firstNum)
                           : candidatesSearch(nodes, frameNum, candidateNum, beam, descCandidateNum, endNode, firstNum);
  searchClose(nodes, frameNum, N, endNode);
  m_scorer = nullptr;
  return N;
}

int viterbiClass::searchInit(const std::vector<netNode>& nodes, const dictClass& dict, const float* features, int dim,
                             int frameNum, int candidateNum, int descCandidateNum, int& endNode) {
  stateScorer& scorer = *m_scorer;
  // The checks run before any store is built: streams, frame count, start and end nodes, arena
  // limits, then the net, whose m_nodeModels the loop below needs.
  scorer.streamsCheck(dim);
  if (frameNum < 1) errorThrowf("Error: frameNum=%d < 1 (line %d of file %s)", frameNum, VITERBI_HERE);
  const int startNode = startNodeFind(nodes);
  endNode = endNodeFind(nodes);
  const netNode& start = nodes[static_cast<size_t>(startNode)];
  // A null start node (dicIndex < 0) spreads into one first-frame candidate per indirect
  // successor; a real start node is its own single candidate.
  const int firstNum = start.dicIndex < 0 ? static_cast<int>(start.fanOutIndirect.size()) : 1;
  if (candidateNum > m_arenaLen)
    errorThrowf("Error: m_arenaLen=%d, candidateNum=%d (line %d of file %s)", m_arenaLen, candidateNum, VITERBI_HERE);
  if (firstNum > candidateNum)
    errorThrowf("Error: nodeNumForFirstFrame=%d, candidateNum=%d (line %d of file %s)", firstNum, candidateNum,
                VITERBI_HERE);
  netCheck(nodes, dict, startNode, endNode);

  m_netModels.clear();
  for (const nodeModels& nm : m_nodeModels)
    m_netModels.insert(m_netModels.end(), nm.modelIndex, nm.modelIndex + nm.modelNum);
  scorer.searchBegin(features, dim, frameNum, m_netModels);
  int least = candidateNum;
  // least is the count left after every shrink frameCount applies over the frames, e.g. 26 for 100
  // candidates over 130 frames; the state pass is built with it.
  for (int t = 1; t < frameNum && descCandidateNum; t++) least = frameCount(t, least, descCandidateNum);
  m_placesCount = least;
  m_placesOn = m_statePass && m_states.build(nodes, m_nodeModels, scorer, endNode, least);

  // Each node gets the recombination slots its syllable can fill (the limit is checked
  // when a candidate takes one).
  if (m_stateSlot.size() < nodes.size()) m_stateSlot.resize(nodes.size());
  for (size_t n = 0; n < nodes.size(); n++) {
    // Slots are indexed modelPos * MAX_STATE_NUM + state, capped at MAX_STATE_NUM_IN_SYL; a node's
    // slot vector only grows across searches.
    const size_t need =
        static_cast<size_t>(std::min(m_nodeModels[n].modelNum * MAX_STATE_NUM, MAX_STATE_NUM_IN_SYL));
    if (m_stateSlot[n].size() < need) m_stateSlot[n].resize(need, -1);
  }

  // The reset must precede the first candidates, since it clears m_held and the list heads they
  // are written over.
  arenaReset(candidateNum);
  std::vector<int> firstKeys;
  for (int j = 0; j < firstNum; j++) {
    arenaCandidate& cand = m_arena[j];
    cand.node = start.dicIndex < 0 ? start.fanOutIndirect[static_cast<size_t>(j)] : startNode;
    // The key of state 0 of the node's first model; sorted and made unique below, the keys ask one
    // block for frame 0 alone, with no step work.
    firstKeys.push_back(m_nodeModels[static_cast<size_t>(cand.node)].modelIndex[0] * MAX_STATE_NUM);
    m_held[static_cast<size_t>(j)] = 1;
  }
  std::sort(firstKeys.begin(), firstKeys.end());
  firstKeys.erase(std::unique(firstKeys.begin(), firstKeys.end()), firstKeys.end());
  stateScorer::scoreBlock first = scorer.blockScores({0, 0, firstKeys.data(), firstKeys.size(), 0.0});
  const float* row = first.row(0);
  for (int j = 0; j < firstNum; j++) {
    arenaCandidate& cand = m_arena[j];
    const int model = m_nodeModels[static_cast<size_t>(cand.node)].modelIndex[0];
    // score() uses the block's row where it holds the state and computes the score otherwise.
    cand.score = deadFloor(scorer.score(row, 0, model * MAX_STATE_NUM));
  }
  return firstNum;
}

void viterbiClass::netCheck(const std::vector<netNode>& nodes, const dictClass& dict, int startNode, int endNode) {
  // Every real node's syllable must name models the set and the scorer hold; the frame loop
  // then trusts them.
  const netNode& start = nodes[static_cast<size_t>(startNode)];
  // Null nodes keep a null entry; a real node's entry points into the dictionary's vector, so the
  // dictionary must stay unchanged for the search.
  m_nodeModels.assign(nodes.size(), nodeModels{nullptr, 0});
  const int nodeNum = static_cast<int>(nodes.size());
  for (int n = 0; n < nodeNum; n++) {
    const netNode& node = nodes[static_cast<size_t>(n)];
    for (int e : node.fanOutIndirect) {
      if (e < 0 || e >= nodeNum)
        errorThrowf("Error: node %d links to node %d outside the net (line %d of file %s)", n, e, VITERBI_HERE);
      // A successor's first model is scored on entry; only the end node is entered without
      // one, and never as one of a null start node's first-frame candidates.
      if (nodes[static_cast<size_t>(e)].dicIndex < 0 && (e != endNode || (n == startNode && start.dicIndex < 0)))
        errorThrowf("Error: node %d lists the null node %d among its indirect successors (line %d of file %s)", n, e,
                    VITERBI_HERE);
    }
    if (node.dicIndex < 0) continue;
    // The range check guards the dictionary lookups below; every model then passes the scorer's
    // modelCheck with the node named.
    if (static_cast<size_t>(node.dicIndex) >= dict.m_pronDict.size())
      errorThrowf("Error: sylIndex (%d) of node %d out of the range of [0, %d]! (line %d of file %s)", node.dicIndex, n,
                  static_cast<int>(dict.m_pronDict.size()), VITERBI_HERE);
    const std::vector<int>& idx = dict.m_pronDict[static_cast<size_t>(node.dicIndex)].modelIndex;
    if (idx.empty())
      errorThrowf("Error: syllable \"%s\" of node %d has no model (line %d of file %s)",
                  dict.m_pronDict[static_cast<size_t>(node.dicIndex)].syl.c_str(), n, VITERBI_HERE);
    for (int model : idx) m_scorer->modelCheck(model, n);
    m_nodeModels[static_cast<size_t>(n)] = nodeModels{idx.data(), static_cast<int>(idx.size())};
  }
}

void viterbiClass::arenaReset(int candidateNum) {
  // Only the first candidateNum positions are read before being written.
  std::fill(m_held.begin(), m_held.end(), 0);
  m_history.clear(static_cast<size_t>(std::max(m_arenaLen, 0)));
  for (int i = 0; i < m_arenaLen; i++) m_order[i] = &m_arena[i];
  // The first candidateNum records become dead candidates at state 0 of node 0 with empty lists.
  for (int i = 0; i < candidateNum; i++) {
    arenaCandidate& rec = m_arena[i];
    rec.stateIdx = 0;
    rec.modelPos = 0;
    rec.node = 0;
    rec.sylNum = 0;
    rec.phoneNum = 0;
    rec.score = LZERO;
    m_sylHead[static_cast<size_t>(i)] = -1;
    m_phoneHead[static_cast<size_t>(i)] = -1;
  }
}

void viterbiClass::searchClose(const std::vector<netNode>& nodes, int frameNum, int N, int endNode) {
  // Frames after the first sort their candidates; a one-frame utterance must be sorted
  // too, or m_order[0] would be the first start successor rather than the best.
  if (frameNum == 1) sortCandidates(N);
  const int last = frameNum - 1;
  for (int i = 0; i < N; i++) {
    arenaCandidate& cand = *m_order[i];
    // Records not held and candidates at the end node get no closing entries; the others end their
    // syllable and phone on the last frame.
    if (!m_held[recordOf(cand)] || cand.node == endNode) continue;
    sylAdd(cand, nodes[static_cast<size_t>(cand.node)].dicIndex, cand.node, last);
    phoneAdd(cand, cand.modelPos, last);
  }
  // Only the first FILLED_HISTORIES positions, best first after sorting, get their lists filled
  // from m_history.
  historiesFill(std::min(N, FILLED_HISTORIES));
  // No list of an earlier search stays behind to be read as this one's.
  for (int pos = FILLED_HISTORIES; pos < N; pos++) {
    arenaCandidate& cand = *m_order[pos];
    for (std::vector<int>* list : {&cand.sylId, &cand.sylNode, &cand.sylEndFrame, &cand.phonePos, &cand.phoneEndFrame})
      list->clear();
    cand.sylEndScore.clear();
    cand.phoneEndScore.clear();
  }
}

int viterbiClass::branchKind(const arenaCandidate& cand) const {
  const nodeModels& nm = m_nodeModels[static_cast<size_t>(cand.node)];
  int model = nm.modelIndex[cand.modelPos];
  // With stateNum 5, stateIdx 0 and 1 give 2 (a next state in the model); stateIdx 2 gives 1 while
  // the syllable has a next model and 0 at its last model.
  if (cand.stateIdx + 3 < m_scorer->models().MMF().model[static_cast<size_t>(model)].stateNum) return 2;
  if (cand.modelPos + 1 < nm.modelNum) return 1;
  return 0;
}

void viterbiClass::recombine(const std::vector<netNode>& nodes, int lastPos) {
  // Slot vectors are grown for every node before recombineRange indexes them by node.
  if (m_stateSlot.size() < nodes.size()) m_stateSlot.resize(nodes.size());
  recombineRange(lastPos, lastPos, lastPos);
}
void viterbiClass::recombineRange(int liveEnd, int deadEnd, int lastPos) {
  // A dead candidate between liveEnd and deadEnd could only lose a slot or die again.
  // First every slot a candidate is about to take is emptied, so that no position of a
  // former frame counts; then the candidates take their slots in position order.
  for (int pos = 0; pos < lastPos; pos++) {
    if (pos == liveEnd) pos = deadEnd;
    if (pos >= lastPos) break;
    const arenaCandidate& cand = *m_order[pos];
    int slot = cand.modelPos * MAX_STATE_NUM + cand.stateIdx;
    // A slot past MAX_STATE_NUM_IN_SYL throws rather than index past the limit.
    if (slot >= MAX_STATE_NUM_IN_SYL)
      errorThrowf("MAX_STATE_NUM_IN_SYL exceeded: index=%d, MAX_STATE_NUM_IN_SYL=%d (line %d of file %s)", slot,
                  MAX_STATE_NUM_IN_SYL, VITERBI_HERE);
    std::vector<int>& slots = m_stateSlot[static_cast<size_t>(cand.node)];
    if (static_cast<size_t>(slot) >= slots.size()) slots.resize(static_cast<size_t>(slot) + 1, -1);
    slots[static_cast<size_t>(slot)] = -1;
  }
  for (int pos = 0; pos < lastPos; pos++) {
    if (pos == liveEnd) pos = deadEnd;
    if (pos >= lastPos) break;
    arenaCandidate& cand = *m_order[pos];
    int& holder =
        m_stateSlot[static_cast<size_t>(cand.node)][static_cast<size_t>(cand.modelPos * MAX_STATE_NUM + cand.stateIdx)];
    // The first candidate at a slot holds it; a later one with a strictly higher score takes it
    // and the holder dies, and on a tie or lower score the later one dies, so an equal score keeps
    // the earlier position.
    if (holder < 0) {
      holder = pos;
    } else if (cand.score > m_order[holder]->score) {
      m_order[holder]->score = LZERO;
      holder = pos;
    } else {
      cand.score = LZERO;
    }
  }
}

void viterbiClass::sortCandidates(int lastPos) { sortRange(lastPos, lastPos, lastPos); }

int viterbiClass::sortRange(int liveEnd, int deadEnd, int lastPos) {
  // The search keeps every dead score at exactly LZERO, so ordering the live ones by
  // (score, position) and appending the dead in position order is the stable sort by score.
  int live = 0;
  // Only scores above LZERO get keys; their count is the live count returned.
  for (int pos = 0; pos < lastPos; pos++) {
    if (pos == liveEnd) pos = deadEnd;
    if (pos >= lastPos) break;
    float score = m_order[pos]->score;
    if (score > LZERO) m_sortKey[static_cast<size_t>(live++)] = sortKey{descendingOrder(score), pos};
  }
  // The keys are in position order, so a stable sort by score alone is the sort by (score,
  // position); no two keys are equal, so every sort gives this one order.
  std::sort(m_sortKey.begin(), m_sortKey.begin() + live, [](const sortKey& a, const sortKey& b) {
    // Example: positions 0..3 scoring -5, LZERO, -2, -5 sort as 2, 0, 3, then the dead position 1,
    // and 3 is returned.
    return a.order < b.order || (a.order == b.order && a.pos < b.pos);
  });
  size_t k = 0;
  for (int i = 0; i < live; i++) m_sortTmp[k++] = m_order[m_sortKey[static_cast<size_t>(i)].pos];
  // Dead records follow the live ones in position order: those before liveEnd, the whole skipped
  // range, then those from deadEnd on.
  for (int pos = 0; pos < liveEnd; pos++)
    if (!(m_order[pos]->score > LZERO)) m_sortTmp[k++] = m_order[pos];
  for (int pos = liveEnd; pos < deadEnd; pos++) m_sortTmp[k++] = m_order[pos];
  for (int pos = deadEnd; pos < lastPos; pos++)
    if (!(m_order[pos]->score > LZERO)) m_sortTmp[k++] = m_order[pos];
  // m_sortTmp, sized to the arena, holds the new order of the lastPos pointers before it replaces
  // m_order's.
  std::copy(m_sortTmp.begin(), m_sortTmp.begin() + lastPos, m_order);
  return live;
}

int viterbiClass::prune(int t, int candidateNum, float beam, int descCandidateNum) {
  int live = candidateNum;
  return pruneLive(t, candidateNum, beam, descCandidateNum, live);
}


int viterbiClass::pruneLive(int t, int candidateNum, float beam, int descCandidateNum, int& live) {
  // N is this frame's count; only positions below both N and the live count are pruned.
  const int N = frameCount(t, candidateNum, descCandidateNum);
  int limit = std::min(N, live);
  if (limit <= 0 || !m_order) {
    live = std::max(0, limit);
    return N;
  }
  // The floor is taken in double from the best score at position 0, which the sort put there.
  // Example: best -100, beam 20 gives floor -120; scores -100, -110, -125 keep two and the third
  // is set to LZERO.
  double floor = static_cast<double>(m_order[0]->score) - static_cast<double>(beam);
  int i = 0;
  while (i < limit && !(m_order[i]->score < floor)) i++;
  for (int k = i; k < limit; k++)
    if (m_order[k]->score != LZERO) m_order[k]->score = LZERO;
  live = i;
  return N;
}

// ---- The pass over the candidates -----------------------------------------------------------

int viterbiClass::candidatesSearch(const std::vector<netNode>& nodes, int frameNum, int candidateNum, float beam,
                                   int descCandidateNum, int endNode, int live) {
  stateScorer& scorer = *m_scorer;
  int N = candidateNum;
  // For each column, the frame that last asked for it; -1 matches no frame, so each block asks for
  // each column at most once.
  m_blockOf.assign(scorer.columnNum(), -1);
  // Between frames positions live..N-1 are all dead, so each frame's steps skip them. A
  // block's frames are scored on the scorer's threads while this one steps over those scored.
  for (int t = 1; t < frameNum;) {
    const int last = candidatesBlockSet(nodes, t, live, frameNum, endNode);
    stateScorer::scoreBlock block = scorer.blockScores(
        {t, last, m_blockKeys.data(), m_blockKeys.size(), tuning::CANDIDATE_STEP_WORK * static_cast<double>(live)});
    for (; t <= block.last(); t++) {
      // The order matters: recombination kills duplicates by slot, the sort needs every dead score
      // at LZERO, and pruning needs the best first.
      const int lastPos = candidatesExpand(nodes, t, block.row(t), frameNum, N, live, endNode);
      recombineRange(live, N, lastPos);
      live = sortRange(live, N, lastPos);
      N = pruneLive(t, N, beam, descCandidateNum, live);
      // Compaction keeps the list entries of records still held.
      if (m_history.compactDue())
        m_history.compact(m_held.size(), m_sylHead.data(), m_phoneHead.data(), [&](size_t rec) { return m_held[rec]; });
    }
  }
  return N;
}

int viterbiClass::candidatesBlockSet(const std::vector<netNode>& nodes, int t, int live, int frameNum, int endNode) {
  stateScorer& scorer = *m_scorer;
  m_blockKeys.clear();
  // Keys come from frame t's live candidates and the states they can move to; later frames of the
  // block may need others, which score() computes on the spot.
  auto want = [&](int model, int state) {
    const int key = model * MAX_STATE_NUM + state;
    int& asked = m_blockOf[static_cast<size_t>(scorer.column(key))];
    if (asked == t) return;
    asked = t;
    m_blockKeys.push_back(key);
  };
  for (int i = 0; i < live; i++) {
    const arenaCandidate& cand = *m_order[i];
    if (!alive(cand)) continue;
    const nodeModels& nm = m_nodeModels[static_cast<size_t>(cand.node)];
    const int model = nm.modelIndex[cand.modelPos];
    want(model, cand.stateIdx);
    const int kind = branchKind(cand);
    if (kind == 2) {
      want(model, cand.stateIdx + 1);
    } else if (kind == 1) {
      want(nm.modelIndex[cand.modelPos + 1], 0);
    } else {
      for (int e : nodes[static_cast<size_t>(cand.node)].fanOutIndirect)
        if (e != endNode) want(m_nodeModels[static_cast<size_t>(e)].modelIndex[0], 0);
    }
  }
  // A block covers at most SEARCH_BLOCK_FRAMES frames, ending at the last frame.
  return std::min(frameNum - 1, t + tuning::SEARCH_BLOCK_FRAMES - 1);
}

int viterbiClass::candidatesExpand(const std::vector<netNode>& nodes, int t, const float* row, int frameNum, int N,
                                   int live, int endNode) {
  stateScorer& scorer = *m_scorer;
  auto prob = [&](int model, int state) { return scorer.score(row, t, model * MAX_STATE_NUM + state); };
  auto transProb = [&](int model, int from, int to) { return scorer.transProb(model, from, to); };
  int lastPos = N;
  bool full = false;
  // Each live candidate first writes its copies past lastPos from its score on the previous frame,
  // then takes its own self-loop step at the end of the iteration.
  for (int i = 0; i < live; i++) {
    arenaCandidate& cand = *m_order[i];
    if (!alive(cand)) continue;
    const nodeModels& nm = m_nodeModels[static_cast<size_t>(cand.node)];
    const int model = nm.modelIndex[cand.modelPos];
    const int s = cand.stateIdx;
    const int kind = branchKind(cand);
    // Once the arena is full, no candidate copies again on this frame, but every live one still
    // takes its self-loop.
    if (!full && kind == 0) {
      const std::vector<int>& next = nodes[static_cast<size_t>(cand.node)].fanOutIndirect;
      const int nextNum = static_cast<int>(next.size());
      for (int j = 0; j < nextNum; j++) {
        arenaCandidate* copy = candidateCopy(cand, lastPos);
        if (!copy) {
          printf(
              "Warning: Arena is full! frameId=%d/%d, candidateId=%d/%d, branchId=%d/%d, lastPos (%d) > "
              "m_arenaLen-1 (%d)!\n",
              t, frameNum, i, N, j, nextNum, lastPos, m_arenaLen - 1);
          full = true;
          break;
        }
        const int e = next[static_cast<size_t>(j)];
        copy->stateIdx = 0;
        copy->modelPos = 0;
        copy->node = e;
        // A copy entering the end node is dead at once.
        if (e == endNode) {
          copy->score = LZERO;
        } else {
          const int first = m_nodeModels[static_cast<size_t>(e)].modelIndex[0];
          copy->score = deadFloor(cand.score + transProb(model, s, s + 1) + prob(first, 0) +
                                  nodes[static_cast<size_t>(e)].penalty);
        }
        // The syllable and its last phone end on the frame before t, where the leaving candidate
        // was.
        sylAdd(*copy, nodes[static_cast<size_t>(cand.node)].dicIndex, cand.node, t - 1);
        phoneAdd(*copy, cand.modelPos, t - 1);
        lastPos++;
      }
    } else if (!full) {
      arenaCandidate* copy = candidateCopy(cand, lastPos);
      if (!copy) {
        printf("Warning: Arena is full! frameId=%d, candidateId=%d, lastPos (%d) > m_arenaLen-1 (%d)!\n", t, i,
               lastPos, m_arenaLen - 1);
        full = true;
      } else if (kind == 1) {
        copy->stateIdx = 0;
        copy->modelPos = cand.modelPos + 1;
        // A move to the next model of the syllable enters its state 0 and closes the finished
        // phone at t - 1.
        copy->score = deadFloor(copy->score + (transProb(model, s, s + 1) + prob(nm.modelIndex[copy->modelPos], 0)));
        phoneAdd(*copy, cand.modelPos, t - 1);
        lastPos++;
      } else {
        // A move within the model goes to the next state with no history entry.
        copy->stateIdx = s + 1;
        copy->score = deadFloor(copy->score + (transProb(model, s, s + 1) + prob(model, s + 1)));
        lastPos++;
      }
    }
    cand.score = deadFloor(cand.score + (transProb(model, s, s) + prob(model, s)));
  }
  return lastPos;
}

// ---- The pass over the states ------------------------------------------------------------

int viterbiClass::placesSearch(int frameNum, float beam, int endNode, int firstNum) {
  std::vector<int> firstNodes;
  // The first-frame candidates searchInit placed in m_arena hand their nodes and scores to the
  // state pass.
  std::vector<float> firstScores;
  for (int j = 0; j < firstNum; j++) {
    firstNodes.push_back(m_arena[j].node);
    firstScores.push_back(m_arena[j].score);
  }
  m_states.run(*m_scorer, m_history, frameNum, beam, firstNodes, firstScores);

  // The places still held become the first records, best first; the count returned is the
  // candidates' pass's.
  const std::vector<size_t> order = m_states.heldBestFirst();
  std::fill(m_held.begin(), m_held.end(), 0);
  const int count = static_cast<int>(order.size());
  for (int i = 0; i < count; i++) {
    const size_t at = order[static_cast<size_t>(i)];
    const statePass::placeHold held = m_states.hold(at);
    const statePass::placeOf place = m_states.place(at);
    arenaCandidate& rec = m_arena[i];
    rec.stateIdx = place.state;
    rec.modelPos = place.modelPos;
    rec.node = place.node;
    rec.score = m_states.score(at);
    rec.sylNum = held.sylNum;
    rec.phoneNum = held.phoneNum;
    m_sylHead[static_cast<size_t>(i)] = held.sylHead;
    m_phoneHead[static_cast<size_t>(i)] = held.phoneHead;
    m_held[static_cast<size_t>(i)] = 1;
    m_order[i] = &rec;
  }
  // The rest of the count are dead, as the candidates' pass leaves them.
  for (int i = count; i < m_placesCount; i++) {
    arenaCandidate& rec = m_arena[i];
    rec.stateIdx = 0;
    rec.modelPos = 0;
    rec.node = endNode;
    rec.score = LZERO;
    rec.sylNum = 0;
    rec.phoneNum = 0;
    m_sylHead[static_cast<size_t>(i)] = -1;
    m_phoneHead[static_cast<size_t>(i)] = -1;
    m_order[i] = &rec;
  }
  return m_placesCount;
}

}  // namespace tulim
