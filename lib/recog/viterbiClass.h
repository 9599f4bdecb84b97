// The frame-synchronous Viterbi beam search of one utterance over a syllable net, with its
// bounded arena of candidates; the states are scored by a stateScorer. Driven by the
// recognition core; the segmentation, the label writers and the best-path-to-text mapping
// read the candidates.
#pragma once

#include <cstdint>
#include <vector>

#include "arenaCandidate.h"
#include "macroClass.h"
#include "netClass.h"
#include "searchHistory.h"
#include "statePass.h"
#include "stateScorer.h"

namespace tulim {

class dictClass;

class viterbiClass {
 public:
  int m_arenaLen;           // candidate records in the arena
  arenaCandidate* m_arena;  // m_arenaLen records
  // The search sorts and overwrites candidates through these pointers; records never move.
  arenaCandidate** m_order;
  // When the count of every frame is at least the net's emitting states, the histogram can
  // never prune and the search runs over an array of the states instead of sorting
  // candidates: the same paths and scores at a fraction of the cost. false keeps the
  // candidates' pass always (the tests compare the two).
  bool m_statePass = true;

  // Allocates the arena when arenaLen > 0; 0 makes an object that only finds start and end
  // nodes.
  explicit viterbiClass(int arenaLen);
  ~viterbiClass();
  viterbiClass(const viterbiClass&) = delete;
  viterbiClass& operator=(const viterbiClass&) = delete;

  // Runs the search over frameNum frames of dim floats each (frame-major), the states scored
  // by scorer, and returns the final candidate count N; m_order[0..N-1] are then sorted by
  // score, best first, and their histories are closed at the last frame. The lists of the
  // first FILLED_HISTORIES are filled in; those of the others are empty until historyFill
  // fills them, as it can until the next search (the records beyond N hold none).
  // descCandidateNum lowers N at frames 60, 75, 100 and 120.
  int search(const std::vector<netNode>& nodes, const dictClass& dict, const float* features, int dim, int frameNum,
             int candidateNum, stateScorer& scorer, float beam, int descCandidateNum);

  // The arena a search of candidateNum candidates over a net of stateNum emitting states
  // needs: one record per candidate when the count holds every state on every frame (the
  // search then runs over the states), otherwise candidatesArena, what the candidates need.
  static long long arenaLenFor(long long candidateNum, long long stateNum, int descCandidateNum,
                               long long candidatesArena) {
    return candidateNum >= stateNum && !descCandidateNum ? candidateNum : candidatesArena;
  }

  // The one node that no link enters, and the one node without outgoing links.
  int startNodeFind(const std::vector<netNode>& nodes) const;
  int endNodeFind(const std::vector<netNode>& nodes) const;

  // ---- Steps of the search, open to the tests -------------------------------------------

  // Kills (LZERO) every candidate at positions 0..lastPos-1 that another one in the same
  // node, model position and state beats; on equal scores the later position dies.
  void recombine(const std::vector<netNode>& nodes, int lastPos);
  // Orders the pointers at positions 0..lastPos-1 by score, highest first, equal scores in
  // position order (no score lies below LZERO: the search keeps dead ones at exactly LZERO).
  void sortCandidates(int lastPos);
  // The candidate count for frame t (lowered at frames 60, 75, 100 and 120 when
  // descCandidateNum is set, never below 1); then every position below it from the first one
  // more than beam under position 0 is killed. Returns the count.
  int prune(int t, int candidateNum, float beam, int descCandidateNum);
  // Append one closed syllable or phone with the candidate's current score to its history.
  void sylAdd(arenaCandidate& cand, int dicIndex, int node, int endFrame);
  void phoneAdd(arenaCandidate& cand, int modelPos, int endFrame);
  // Fills the lists of the candidate at position pos, or of those at 0..count-1, from their
  // histories.
  void historyFill(int pos);
  void historiesFill(int count);
  // The candidates whose lists a search fills: as many as any list of results shows. A net
  // of many states leaves a thousand and more, and their lists cost more than their search.
  static constexpr int FILLED_HISTORIES = 100;

 private:
  stateScorer* m_scorer = nullptr;       // of the current search
  std::vector<nodeModels> m_nodeModels;  // per net node, for the current search
  std::vector<int> m_netModels;          // the models of every node, node after node
  // Per net node, the recombination slots (model position * MAX_STATE_NUM + state): the
  // position of the candidate that holds each, -1 for none.
  std::vector<std::vector<int>> m_stateSlot;
  std::vector<uint8_t> m_held;  // per record: holds a candidate of this search
  std::vector<int> m_sylHead;   // per record: last entry of its syllable history
  std::vector<int> m_phoneHead;
  searchHistory m_history;
  struct sortKey {
    uint32_t order;  // the score's bits, turned so that a higher score gives a lower value
    int pos;
  };
  std::vector<sortKey> m_sortKey;
  std::vector<arenaCandidate*> m_sortTmp;
  statePass m_states;
  bool m_placesOn = false;  // the search runs over the places
  int m_placesCount = 0;    // with them, the count of the last frame
  // The candidates' pass: per column of the scorer's rows, the first frame of the block that
  // asks for the state, and the states the block asks for.
  std::vector<int> m_blockOf;
  std::vector<int> m_blockKeys;

  // Frame 0: the checks, the start and end nodes (endNode), the scorer's rows set out, and the
  // first frame's candidates, whose count is returned.
  int searchInit(const std::vector<netNode>& nodes, const dictClass& dict, const float* features, int dim,
                 int frameNum, int candidateNum, int descCandidateNum, int& endNode);
  // The nodes' links and syllables: models the set and the scorer hold.
  void netCheck(const std::vector<netNode>& nodes, const dictClass& dict, int startNode, int endNode);
  // The records of the first candidateNum positions, cleared.
  void arenaReset(int candidateNum);
  // The end of a search of N candidates: they are sorted, their histories closed at the last
  // frame, and the lists of the first FILLED_HISTORIES filled.
  void searchClose(const std::vector<netNode>& nodes, int frameNum, int N, int endNode);

  // ---- The pass over the candidates ------------------------------------------------------------
  // The frames 1..frameNum-1 of the search, from live candidates on; returns the final N.
  int candidatesSearch(const std::vector<netNode>& nodes, int frameNum, int candidateNum, float beam,
                       int descCandidateNum, int endNode, int live);
  // The states the block from frame t asks for: those of the live candidates and those they
  // may enter; returns its last frame. Unlike the pass over the states, it never asks for every
  // state for the rest of the frames: the count prunes, and the states held change from frame to
  // frame (on the benchmark's net, 150 candidates asked for 32 000 scores in 1000 frames, where
  // every state from the frame they first held three in four would have been 103 000).
  int candidatesBlockSet(const std::vector<netNode>& nodes, int t, int live, int frameNum, int endNode);
  // Frame t's new candidates and steps (the scores of the frame in row); returns the end of
  // the positions filled.
  int candidatesExpand(const std::vector<netNode>& nodes, int t, const float* row, int frameNum, int N, int live,
                       int endNode);
  // The steps over positions 0..liveEnd-1 and deadEnd..lastPos-1; those between are dead.
  void recombineRange(int liveEnd, int deadEnd, int lastPos);
  // Returns the number of live candidates, which now come first.
  int sortRange(int liveEnd, int deadEnd, int lastPos);
  // prune over the first live positions only (the rest are dead); live becomes the number
  // that survive.
  int pruneLive(int t, int candidateNum, float beam, int descCandidateNum, int& live);
  int branchKind(const arenaCandidate& cand) const;
  // A copy of src's state and history at position lastPos; null when the arena has no
  // record left.
  arenaCandidate* candidateCopy(const arenaCandidate& src, int lastPos);
  size_t recordOf(const arenaCandidate& cand) const { return static_cast<size_t>(&cand - m_arena); }

  // ---- The pass over the states ----------------------------------------------------------------
  // The frames 1..frameNum-1 over the states, from the firstNum candidates searchInit made;
  // the places held at the end then become the first records, best first, and dead ones fill
  // the rest of the last frame's count, which is returned.
  int placesSearch(int frameNum, float beam, int endNode, int firstNum);
};

}  // namespace tulim
