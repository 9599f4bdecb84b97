#include "searchHistory.h"

#include <algorithm>

#include "utility.h"

namespace tulim {

// Messages of the search name it "viterbi".
#define VITERBI_HERE __LINE__, "viterbi"

namespace {

constexpr size_t POOL_MIN = 4096;  // pool entries below which no compaction is worth it

}  // namespace

void searchHistory::clear(size_t recordNum) {
  m_syl.clear();
  m_phone.clear();
  m_limit = POOL_MIN;
  // A frame adds at most an entry to each pool for each record: with this room the pools are
  // not moved before their first compaction, where growing step by step from nothing took
  // tens of moves. Later growth is by doubling, and rare.
  m_syl.reserve(m_limit + recordNum);
  m_phone.reserve(m_limit + recordNum);
}

void searchHistory::limitSet() {
  // A larger margin compacts less often, but grows the pools into pages touched for the first
  // time, and those cost more than the compactions saved.
  m_limit = std::max<size_t>(POOL_MIN, 2 * (m_syl.size() + m_phone.size()));
}

int searchHistory::sylAdd(int head, int count, int sylId, int node, int endFrame, float endScore) {
  if (count >= MAX_SYL_NUM) errorThrowf("MAX_SYL_NUM exceeded! (line %d of file %s)", VITERBI_HERE);
  m_syl.push_back(sylEntry{head, sylId, node, endFrame, endScore});
  return static_cast<int>(m_syl.size() - 1);
}

int searchHistory::phoneAdd(int head, int count, int pos, int endFrame, float endScore) {
  if (count >= MAX_PHONE_NUM)
    errorThrowf("MAX_PHONE_NUM (%d) exceeded! (line %d of file %s)", MAX_PHONE_NUM, VITERBI_HERE);
  m_phone.push_back(phoneEntry{head, pos, endFrame, endScore});
  return static_cast<int>(m_phone.size() - 1);
}

void searchHistory::fill(arenaCandidate& cand, int sylHead, int phoneHead) const {
  const size_t syls = static_cast<size_t>(cand.sylNum), phones = static_cast<size_t>(cand.phoneNum);
  cand.sylId.resize(syls);
  cand.sylNode.resize(syls);
  cand.sylEndFrame.resize(syls);
  cand.sylEndScore.resize(syls);
  cand.phonePos.resize(phones);
  cand.phoneEndFrame.resize(phones);
  cand.phoneEndScore.resize(phones);
  int e = sylHead;
  for (size_t k = syls; k-- > 0; e = m_syl[static_cast<size_t>(e)].prev) {
    const sylEntry& entry = m_syl[static_cast<size_t>(e)];
    cand.sylId[k] = entry.sylId;
    cand.sylNode[k] = entry.node;
    cand.sylEndFrame[k] = entry.endFrame;
    cand.sylEndScore[k] = entry.endScore;
  }
  e = phoneHead;
  for (size_t k = phones; k-- > 0; e = m_phone[static_cast<size_t>(e)].prev) {
    const phoneEntry& entry = m_phone[static_cast<size_t>(e)];
    cand.phonePos[k] = entry.pos;
    cand.phoneEndFrame[k] = entry.endFrame;
    cand.phoneEndScore[k] = entry.endScore;
  }
}

}  // namespace tulim
