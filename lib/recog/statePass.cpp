#include "statePass.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "scoreBlock.h"
#include "tuning.h"
#include "utility.h"

namespace tulim {

// Messages of the search name it "viterbi".
#define VITERBI_HERE __LINE__, "viterbi"

namespace {

// The best of n scores into best and the worst live one (above LOG_SMALL) into worst, each
// kept where none beats it. Four of each side by side: one after the other, every comparison
// waited for the one before.
void bestAndWorst(size_t n, const float* values, float& best, float& worst) {
  float b[4] = {best, best, best, best}, w[4] = {worst, worst, worst, worst};
  size_t at = 0;
  for (; at + 4 <= n; at += 4)
    for (int k = 0; k < 4; k++) {
      const float value = values[at + static_cast<size_t>(k)];
      b[k] = value > b[k] ? value : b[k];
      w[k] = value > LOG_SMALL_FLOAT && value < w[k] ? value : w[k];
    }
  for (int k = 1; k < 4; k++) {
    b[0] = b[k] > b[0] ? b[k] : b[0];
    w[0] = w[k] < w[0] ? w[k] : w[0];
  }
  for (; at < n; at++) {
    const float value = values[at];
    b[0] = value > b[0] ? value : b[0];
    w[0] = value > LOG_SMALL_FLOAT && value < w[0] ? value : w[0];
  }
  best = b[0];
  worst = w[0];
}

// What staying gives each of n places (held: its score; dead at or below LOG_SMALL), and what
// it gives the place above where givesAbove is set (emission has one more, for the place above
// the last). A function of its own with restrict pointers: the compiler then knows the arrays
// apart and makes vector code of the loop, which it did not where they were the search's own.
void stayAndEnter(size_t n, const float* __restrict held, const float* __restrict selfTrans,
                  const float* __restrict nextTrans, const float* __restrict emission,
                  const uint8_t* __restrict givesAbove, float* __restrict stayed, float* __restrict entering) {
  for (size_t at = 0; at < n; at++) {
    const float h = held[at];
    const float stay = deadFloor(h + (selfTrans[at] + emission[at]));
    const float enter = deadFloor(h + (nextTrans[at] + emission[at + 1]));
    const float up = h > LOG_SMALL_FLOAT ? enter : LZERO;
    stayed[at] = h > LOG_SMALL_FLOAT ? stay : LZERO;
    entering[at] = givesAbove[at] ? up : LZERO;
  }
}

}  // namespace

// ---- The places ---------------------------------------------------------------------------

void statePass::placeHolds::assign(size_t n) {
  sylHead.assign(n, -1);
  phoneHead.assign(n, -1);
  sylNum.assign(n, 0);
  phoneNum.assign(n, 0);
}

void statePass::placeHolds::set(size_t at, const placeHold& h) {
  sylHead[at] = h.sylHead;
  phoneHead[at] = h.phoneHead;
  sylNum[at] = h.sylNum;
  phoneNum[at] = h.phoneNum;
}

void statePass::placeHolds::swap(placeHolds& other) {
  sylHead.swap(other.sylHead);
  phoneHead.swap(other.phoneHead);
  sylNum.swap(other.sylNum);
  phoneNum.swap(other.phoneNum);
}

bool statePass::build(const std::vector<netNode>& nodes, const std::vector<nodeModels>& models,
                      const stateScorer& scorer, int endNode, int least) {
  const hmmSet& set = scorer.models().MMF();
  auto emitting = [&](int model) { return set.model[static_cast<size_t>(model)].stateNum - 2; };
  const size_t nodeNum = nodes.size();
  m_nodeFirst.assign(nodeNum + 1, 0);
  for (size_t n = 0; n < nodeNum; n++) {
    int count = 0;
    for (int p = 0; p < models[n].modelNum; p++) count += emitting(models[n].modelIndex[p]);
    m_nodeFirst[n + 1] = m_nodeFirst[n] + count;
  }
  if (m_nodeFirst[nodeNum] > least) return false;
  m_placeNum = static_cast<size_t>(m_nodeFirst[nodeNum]);
  placesLay(nodes, models, scorer);
  entriesLink(nodes, endNode);
  return true;
}

void statePass::placesLay(const std::vector<netNode>& nodes, const std::vector<nodeModels>& models,
                          const stateScorer& scorer) {
  const hmmSet& set = scorer.models().MMF();
  for (std::vector<int>* field : {&m_node, &m_modelPos, &m_state, &m_dicIndex, &m_emission, &m_lastOf})
    field->resize(m_placeNum);
  m_selfTrans.resize(m_placeNum);
  m_nextTrans.resize(m_placeNum);
  m_givesAbove.resize(m_placeNum);
  m_tooDeep.resize(m_placeNum);
  std::vector<int> emissionOf(static_cast<size_t>(set.modelNum) * MAX_STATE_NUM, -1);
  m_emissionKey.clear();
  m_lastPlaces.clear();
  m_nodeFirsts.clear();
  for (size_t n = 0; n < nodes.size(); n++) {
    const nodeModels& nm = models[n];
    size_t at = static_cast<size_t>(m_nodeFirst[n]);
    if (at != static_cast<size_t>(m_nodeFirst[n + 1])) m_nodeFirsts.push_back(at);
    for (int p = 0; p < nm.modelNum; p++) {
      const int model = nm.modelIndex[p], Q = set.model[static_cast<size_t>(model)].stateNum - 2;
      for (int s = 0; s < Q; s++, at++) {
        const int key = model * MAX_STATE_NUM + s;
        int& e = emissionOf[static_cast<size_t>(key)];
        if (e < 0) {
          e = static_cast<int>(m_emissionKey.size());
          m_emissionKey.push_back(key);
        }
        const bool last = s + 1 == Q && p + 1 == nm.modelNum;
        m_node[at] = static_cast<int>(n);
        m_modelPos[at] = p;
        m_state[at] = s;
        m_dicIndex[at] = nodes[n].dicIndex;
        m_emission[at] = e;
        m_selfTrans[at] = scorer.transProb(model, s, s);
        m_nextTrans[at] = scorer.transProb(model, s, s + 1);
        m_givesAbove[at] = !last;
        m_tooDeep[at] = p * MAX_STATE_NUM + s >= MAX_STATE_NUM_IN_SYL;
        m_lastOf[at] = last ? static_cast<int>(m_lastPlaces.size()) : -1;
        if (last) m_lastPlaces.push_back(at);
      }
    }
  }
}

void statePass::entriesLink(const std::vector<netNode>& nodes, int endNode) {
  // The first states of the nodes' second and later models, top down: a path that enters one
  // closes the model below in its history.
  m_modelFirsts.clear();
  for (size_t at = m_placeNum; at-- > 1;)
    if (m_givesAbove[at - 1] && m_state[at] == 0) m_modelFirsts.push_back(at);
  m_entryStart.assign(m_lastPlaces.size() + 1, 0);
  m_entryFirst.clear();
  m_entryPenalty.clear();
  for (size_t k = 0; k < m_lastPlaces.size(); k++) {
    for (int e : nodes[static_cast<size_t>(m_node[m_lastPlaces[k]])].fanOutIndirect) {
      if (e == endNode) continue;
      m_entryFirst.push_back(static_cast<size_t>(m_nodeFirst[static_cast<size_t>(e)]));
      m_entryPenalty.push_back(nodes[static_cast<size_t>(e)].penalty);
    }
    m_entryStart[k + 1] = m_entryFirst.size();
  }
}

// ---- The search ---------------------------------------------------------------------------

void statePass::run(stateScorer& scorer, searchHistory& histories, int frameNum, float beam,
                    const std::vector<int>& firstNodes, const std::vector<float>& firstScores) {
  const size_t n = m_placeNum;
  m_frameNum = frameNum;
  m_score.assign(n, LZERO);
  m_next.resize(n);
  m_hold.assign(n);
  m_holdNext.assign(n);
  m_from.resize(n);
  m_enteredAt.assign(n, 0);
  m_emissionScore.assign(n + 1, 0.0f);
  m_stayed.resize(n);
  m_entering.resize(n);
  m_winsOf.assign(n, 0);
  m_wonFirsts.resize(m_modelFirsts.size());
  m_inBlock.resize(n);
  m_blockOf.assign(m_emissionKey.size(), -1);
  m_column.resize(n);
  for (size_t at = 0; at < n; at++) m_column[at] = scorer.column(m_emissionKey[static_cast<size_t>(m_emission[at])]);
  for (size_t j = 0; j < firstNodes.size(); j++) {
    float& score = m_score[static_cast<size_t>(m_nodeFirst[static_cast<size_t>(firstNodes[j])])];
    if (firstScores[j] > score) score = firstScores[j];
  }
  // A block's frames are scored on the scorer's threads while this one steps over those scored.
  for (int t = 1; t < frameNum;) {
    const int last = blockSet(t);
    stateScorer::scoreBlock block = scorer.blockScores(
        {t, last, m_blockKeys.data(), m_blockKeys.size(), tuning::PLACE_STEP_WORK * static_cast<double>(n)});
    for (; t <= block.last(); t++) frameStep(scorer, histories, t, block.row(t), beam);
  }
}

int statePass::blockSet(int t) {
  m_blockKeys.clear();
  auto want = [&](size_t e) {
    if (m_blockOf[e] == t) return;
    m_blockOf[e] = t;
    m_blockKeys.push_back(m_emissionKey[e]);
  };
  for (size_t at = 0; at < m_placeNum; at++) {
    if (!(m_score[at] > LOG_SMALL)) continue;
    want(static_cast<size_t>(m_emission[at]));
    if (m_givesAbove[at]) {
      want(static_cast<size_t>(m_emission[at + 1]));
      continue;
    }
    const size_t k = static_cast<size_t>(m_lastOf[at]);
    for (size_t j = m_entryStart[k]; j < m_entryStart[k + 1]; j++)
      want(static_cast<size_t>(m_emission[m_entryFirst[j]]));
  }
  const size_t emissionNum = m_emissionKey.size();
  const bool rest = static_cast<size_t>(tuning::REST_SHARE_DENOMINATOR) * m_blockKeys.size() >=
                    static_cast<size_t>(tuning::REST_SHARE_NUMERATOR) * emissionNum;
  if (rest)
    for (size_t e = 0; e < emissionNum; e++) want(e);
  m_blockMisses = false;
  for (size_t at = 0; at < m_placeNum; at++) {
    m_inBlock[at] = m_blockOf[static_cast<size_t>(m_emission[at])] == t;
    m_blockMisses = m_blockMisses || !m_inBlock[at];
  }
  return rest ? m_frameNum - 1 : std::min(m_frameNum - 1, t + tuning::SEARCH_BLOCK_FRAMES - 1);
}

void statePass::frameStep(stateScorer& scorer, searchHistory& histories, int t, const float* row, float beam) {
  emissions(scorer, t, row);
  stayOrEnter();
  historiesFollow();
  modelsClosed(histories, t);
  nodesEntered(scorer, histories, t, row);
  beamPrune(beam);
  m_score.swap(m_next);
  m_hold.swap(m_holdNext);
  if (histories.compactDue())
    histories.compact(m_placeNum, m_hold.sylHead.data(), m_hold.phoneHead.data(),
                      [&](size_t at) { return m_score[at] > LOG_SMALL; });
}

void statePass::emissions(stateScorer& scorer, int t, const float* row) {
  for (size_t at = 0; at < m_placeNum; at++) m_emissionScore[at] = m_inBlock[at] ? row[m_column[at]] : 0.0f;
  if (!m_blockMisses) return;
  for (size_t at = 0; at < m_placeNum; at++)
    if (!m_inBlock[at] && (m_score[at] > LOG_SMALL_FLOAT || (at > 0 && m_score[at - 1] > LOG_SMALL_FLOAT)))
      m_emissionScore[at] = scorer.score(row, t, m_emissionKey[static_cast<size_t>(m_emission[at])]);
}

void statePass::stayOrEnter() {
  stayAndEnter(m_placeNum, m_score.data(), m_selfTrans.data(), m_nextTrans.data(), m_emissionScore.data(),
               m_givesAbove.data(), m_stayed.data(), m_entering.data());
  // A node's last place gives the next node's first nothing: that one is entered from the
  // nodes before it (nodesEntered). No branches, so that the compiler makes vector code.
  float* next = m_next.data();
  int32_t* wins = m_winsOf.data();
  if (m_placeNum > 0) next[0] = m_stayed[0];
  for (size_t at = 1; at < m_placeNum; at++) {
    const float enter = m_entering[at - 1], stay = m_stayed[at];
    const bool won = enter > stay;
    next[at] = won ? enter : stay;
    wins[at] = won ? -1 : 0;
  }
}

void statePass::historiesFollow() {
  const int* from[4] = {m_hold.sylHead.data(), m_hold.phoneHead.data(), m_hold.sylNum.data(), m_hold.phoneNum.data()};
  int* to[4] = {m_holdNext.sylHead.data(), m_holdNext.phoneHead.data(), m_holdNext.sylNum.data(),
                m_holdNext.phoneNum.data()};
  const int32_t* wins = m_winsOf.data();
  for (int field = 0; field < 4; field++) {
    const int* held = from[field];
    int* taken = to[field];
    if (m_placeNum > 0) taken[0] = held[0];
    for (size_t at = 1; at < m_placeNum; at++) taken[at] = (held[at - 1] & wins[at]) | (held[at] & ~wins[at]);
  }
}

void statePass::modelsClosed(searchHistory& histories, int t) {
  // The first states the path from below won are picked out without a branch: which ones win
  // is as good as random.
  size_t won = 0;
  for (const size_t at : m_modelFirsts) {
    m_wonFirsts[won] = at;
    won += static_cast<size_t>(m_winsOf[at] & 1);
  }
  int* phoneHead = m_holdNext.phoneHead.data();
  int* phoneNum = m_holdNext.phoneNum.data();
  for (size_t k = 0; k < won; k++) {
    const size_t at = m_wonFirsts[k];
    phoneHead[at] = histories.phoneAdd(phoneHead[at], phoneNum[at], m_modelPos[at - 1], t - 1, m_next[at]);
    phoneNum[at]++;
    // Only a model's first state is entered from another model or node.
    tooDeepCheck(at);
  }
}

void statePass::nodesEntered(stateScorer& scorer, searchHistory& histories, int t, const float* row) {
  // A node entry wins over the paths within the node entered on a greater score only.
  for (size_t k = 0; k < m_lastPlaces.size(); k++) {
    const size_t at = m_lastPlaces[k];
    const float held = m_score[at];
    if (!(held > LOG_SMALL)) continue;
    const float out = held + m_nextTrans[at];
    for (size_t j = m_entryStart[k]; j < m_entryStart[k + 1]; j++) {
      const size_t first = m_entryFirst[j];
      // A node's first place has its state in the block, or is scored now.
      const float emission = m_blockMisses ? scorer.score(row, t, m_emissionKey[static_cast<size_t>(m_emission[first])])
                                           : m_emissionScore[first];
      const float enter = deadFloor(out + emission + m_entryPenalty[j]);
      if (enter > m_next[first]) {
        m_next[first] = enter;
        m_from[first] = static_cast<int>(at);
        m_enteredAt[first] = t;
      }
    }
  }
  // The paths that entered a node close the one they left: the histories are read from the
  // frame before and written to this one, so the order changes nothing else.
  for (const size_t at : m_nodeFirsts) {
    if (m_enteredAt[at] != t) continue;
    const size_t src = static_cast<size_t>(m_from[at]);
    placeHold h = m_hold.of(src);
    const float value = m_next[at];
    h.sylHead = histories.sylAdd(h.sylHead, h.sylNum, m_dicIndex[src], m_node[src], t - 1, value);
    h.phoneHead = histories.phoneAdd(h.phoneHead, h.phoneNum, m_modelPos[src], t - 1, value);
    h.sylNum++;
    h.phoneNum++;
    m_holdNext.set(at, h);
    tooDeepCheck(at);
  }
}

void statePass::beamPrune(float beam) {
  // A dead place holds LZERO, below every live score.
  float best = LZERO, worst = std::numeric_limits<float>::max();
  bestAndWorst(m_placeNum, m_next.data(), best, worst);
  const double floor = static_cast<double>(best) - static_cast<double>(beam);
  if (!(best > LOG_SMALL && worst < floor)) return;
  for (size_t at = 0; at < m_placeNum; at++) {
    const float value = m_next[at];
    m_next[at] = ((value > LOG_SMALL_FLOAT) & (value < floor)) ? LZERO : value;
  }
}

void statePass::tooDeepCheck(size_t at) const {
  if (m_tooDeep[at])
    errorThrowf("MAX_STATE_NUM_IN_SYL exceeded: index=%d, MAX_STATE_NUM_IN_SYL=%d (line %d of file %s)",
                m_modelPos[at] * MAX_STATE_NUM + m_state[at], MAX_STATE_NUM_IN_SYL, VITERBI_HERE);
}

std::vector<size_t> statePass::heldBestFirst() const {
  std::vector<size_t> order;
  for (size_t at = 0; at < m_placeNum; at++)
    if (m_score[at] > LOG_SMALL) order.push_back(at);
  std::sort(order.begin(), order.end(),
            [&](size_t a, size_t b) { return m_score[a] > m_score[b] || (m_score[a] == m_score[b] && a < b); });
  return order;
}

}  // namespace tulim
