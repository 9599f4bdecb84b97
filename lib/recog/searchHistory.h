// The syllable and phone histories of the search's hypotheses, for both of its passes: each
// history is a chain of entries in one of two pools shared by every hypothesis, so that a
// branch copies the head of a chain instead of the whole history. Compacted when the pools
// grow; read into a candidate's lists when the search ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "arenaCandidate.h"

namespace tulim {

class searchHistory {
 public:
  struct sylEntry {
    int prev;  // earlier entry of the same history; -1 at its start
    int sylId;
    int node;
    int endFrame;
    float endScore;
  };
  struct phoneEntry {
    int prev;
    int pos;
    int endFrame;
    float endScore;
  };

  // Empties both pools, with room for what a search of recordNum hypotheses adds before its
  // first compaction.
  void clear(size_t recordNum);
  // The head of a history of count syllables (or phones), head its last entry (-1: none), with
  // one more entry: fatal beyond MAX_SYL_NUM syllables or MAX_PHONE_NUM phones.
  int sylAdd(int head, int count, int sylId, int node, int endFrame, float endScore);
  int phoneAdd(int head, int count, int pos, int endFrame, float endScore);

  // Whether the pools have grown enough for a compaction to pay.
  bool compactDue() const { return m_syl.size() + m_phone.size() > m_limit; }
  // Drops the entries that the heads sylHeads[i] and phoneHeads[i] of no i < n with keep(i)
  // reach, and renumbers those heads.
  template <typename Keep>
  void compact(size_t n, int* sylHeads, int* phoneHeads, Keep keep) {
    std::vector<uint8_t> sylMark(m_syl.size(), 0), phoneMark(m_phone.size(), 0);
    for (size_t i = 0; i < n; i++)
      if (keep(i)) {
        mark(m_syl, sylHeads[i], sylMark);
        mark(m_phone, phoneHeads[i], phoneMark);
      }
    const std::vector<int> sylTo = keepMarked(m_syl, sylMark), phoneTo = keepMarked(m_phone, phoneMark);
    for (size_t i = 0; i < n; i++)
      if (keep(i)) {
        if (sylHeads[i] >= 0) sylHeads[i] = sylTo[static_cast<size_t>(sylHeads[i])];
        if (phoneHeads[i] >= 0) phoneHeads[i] = phoneTo[static_cast<size_t>(phoneHeads[i])];
      }
    limitSet();
  }

  // The candidate's lists from the chains ending at sylHead and phoneHead (of its sylNum and
  // phoneNum entries).
  void fill(arenaCandidate& cand, int sylHead, int phoneHead) const;

 private:
  std::vector<sylEntry> m_syl;
  std::vector<phoneEntry> m_phone;
  size_t m_limit = 0;  // pool entries at which the unreachable ones are dropped

  void limitSet();
  template <typename Entry>
  static void mark(const std::vector<Entry>& pool, int head, std::vector<uint8_t>& marked) {
    for (int i = head; i >= 0 && !marked[static_cast<size_t>(i)]; i = pool[static_cast<size_t>(i)].prev)
      marked[static_cast<size_t>(i)] = 1;
  }
  // Keeps the marked entries in order (an entry's earlier one always comes before it) and
  // returns each old index's new one.
  template <typename Entry>
  static std::vector<int> keepMarked(std::vector<Entry>& pool, const std::vector<uint8_t>& marked) {
    std::vector<int> to(pool.size(), -1);
    size_t n = 0;
    for (size_t i = 0; i < pool.size(); i++) {
      if (!marked[i]) continue;
      Entry e = pool[i];
      if (e.prev >= 0) e.prev = to[static_cast<size_t>(e.prev)];
      pool[n] = e;
      to[i] = static_cast<int>(n++);
    }
    pool.resize(n);
    return to;
  }
};

}  // namespace tulim
