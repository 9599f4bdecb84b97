// The search's pass over the states, for a candidate count that holds every emitting state of
// the net on every frame: the histogram can then never prune, and the search keeps, after
// recombination, the best path into each state and prunes by the beam alone. Over an array of
// the states (places) it computes the same as the pass over the candidates, with the same
// float operations in the same order, so every score equals the candidates' one; only among
// paths of exactly equal scores may another one be kept: staying wins, as the candidate that
// stays (it comes first) does, then the earlier place.
#pragma once

#include <cstdint>
#include <vector>

#include "netClass.h"
#include "searchHistory.h"
#include "stateScorer.h"

namespace tulim {

// The models of a net node's syllable; null for a null node.
struct nodeModels {
  const int* modelIndex;
  int modelNum;
};

class statePass {
 public:
  // What a place holds between frames: its history (the last entries of its two lists, and
  // the entries of each list up to them).
  struct placeHold {
    int sylHead;
    int phoneHead;
    int sylNum;
    int phoneNum;
  };
  // A place's state: node, position of its model in the node's syllable, state of the model.
  struct placeOf {
    int node;
    int modelPos;
    int state;
  };

  // Every emitting state of the net (nodes, whose models are models) becomes a place: node
  // after node, model after model, state after state. False, with nothing built, when there
  // are more than least places, the smallest candidate count of a frame.
  bool build(const std::vector<netNode>& nodes, const std::vector<nodeModels>& models, const stateScorer& scorer,
             int endNode, int least);
  size_t placeNum() const { return m_placeNum; }

  // Frames 1..frameNum-1 of the search over features (set out in scorer by searchBegin), from
  // the frame-0 scores of the first places of the nodes in firstNodes; then every place held
  // has its score and its history (histories holds the entries).
  void run(stateScorer& scorer, searchHistory& histories, int frameNum, float beam, const std::vector<int>& firstNodes,
           const std::vector<float>& firstScores);

  // The places held at the end, best first, equal scores in place order.
  std::vector<size_t> heldBestFirst() const;
  float score(size_t at) const { return m_score[at]; }
  placeHold hold(size_t at) const { return m_hold.of(at); }
  placeOf place(size_t at) const { return {m_node[at], m_modelPos[at], m_state[at]}; }

 private:
  // The histories of every place, one array a field, so that a frame's loops over them make
  // vector code.
  struct placeHolds {
    std::vector<int> sylHead, phoneHead, sylNum, phoneNum;
    void assign(size_t n);
    placeHold of(size_t at) const { return placeHold{sylHead[at], phoneHead[at], sylNum[at], phoneNum[at]}; }
    void set(size_t at, const placeHold& h);
    void swap(placeHolds& other);
  };

  // ---- The places, as build makes them, one array a field -----------------------------------
  size_t m_placeNum = 0;
  std::vector<int> m_node, m_modelPos, m_state, m_dicIndex;
  std::vector<int> m_emission;        // index of the place's (model, state) among the net's distinct ones
  std::vector<int> m_emissionKey;     // per index, its key (model * MAX_STATE_NUM + state)
  std::vector<float> m_selfTrans;     // staying
  std::vector<float> m_nextTrans;     // leaving for the next place or node
  std::vector<uint8_t> m_givesAbove;  // the next place is the model's next state or the next model's first
  std::vector<uint8_t> m_tooDeep;     // a path here exceeds MAX_STATE_NUM_IN_SYL
  std::vector<int> m_nodeFirst;       // per node, its first place (one more: the end)
  std::vector<size_t> m_modelFirsts;  // the first states of nodes' second and later models, top down
  std::vector<size_t> m_nodeFirsts;   // the first place of each node that has places
  // The node entries each node's last place makes, side by side: the first place of the node
  // entered and its penalty, those of m_lastPlaces[k] from m_entryStart[k] on.
  std::vector<size_t> m_lastPlaces, m_entryStart, m_entryFirst;
  std::vector<float> m_entryPenalty;
  std::vector<int> m_lastOf;  // per place: its index in m_lastPlaces, -1 for none

  // ---- A search -------------------------------------------------------------------------------
  std::vector<int> m_column;                // per place, its state's column in the scorer's rows
  std::vector<float> m_score, m_next;       // per place; LZERO: empty
  placeHolds m_hold, m_holdNext;            // per place: the histories of the frame before, and this one's
  std::vector<int> m_from;                  // per place, this frame: the place its best path came from
  std::vector<int> m_enteredAt;             // per place: the frame a node entry last won it
  std::vector<float> m_emissionScore;       // per place, this frame (one more, never read, above the last)
  std::vector<float> m_stayed, m_entering;  // per place, this frame: what staying gives it, and the place above
  std::vector<int32_t> m_winsOf;            // per place, this frame: all ones when the path from below wins
  std::vector<size_t> m_wonFirsts;          // per frame, the model firsts the path from below won
  // The block being searched: per emission the first frame of the block that holds it, and
  // per place whether its state is in the block.
  std::vector<int> m_blockOf;
  std::vector<int> m_blockKeys;
  std::vector<uint8_t> m_inBlock;
  bool m_blockMisses = false;  // some place's state is not in the block
  int m_frameNum = 0;

  // The places' fields (build), and the links between them: the model firsts, and the node
  // entries each node's last place makes.
  void placesLay(const std::vector<netNode>& nodes, const std::vector<nodeModels>& models, const stateScorer& scorer);
  void entriesLink(const std::vector<netNode>& nodes, int endNode);

  // ---- The steps of the search ----------------------------------------------------------------
  // The states the block from frame t asks for: those the places held now may stay in or enter
  // (every state of the net when they are most of them); returns its last frame.
  int blockSet(int t);
  // Frame t, the block's scores in row.
  void frameStep(stateScorer& scorer, searchHistory& histories, int t, const float* row, float beam);
  // Each place's emission of the frame: the row's, or scored now for a place that is held, or
  // that the one below may enter, without a state in the block.
  void emissions(stateScorer& scorer, int t, const float* row);
  // Each place takes the better of staying and of the path from the place below (staying on
  // equal scores), and the history that comes with it.
  void stayOrEnter();
  void historiesFollow();
  // A path that left a model closes it in its history, with its score on entry.
  void modelsClosed(searchHistory& histories, int t);
  // The paths that leave a node enter the nodes after it, and close the syllable and phone
  // they left.
  void nodesEntered(stateScorer& scorer, searchHistory& histories, int t, const float* row);
  // Every place more than beam below the best dies, when the beam reaches below the worst.
  void beamPrune(float beam);
  void tooDeepCheck(size_t at) const;
};

}  // namespace tulim
