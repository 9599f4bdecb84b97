/*
 * Tests the frame scorer and the Viterbi search over syllable nets, mostly by checking them bit
 * for bit against plainly written code. refState and trans give the plain emission and transition.
 * searchFixture builds a model set, a sorted one-model-per-name dictionary, a net and frames at
 * chosen state means. refSearch reruns the whole search slowly so its arena can be compared
 * position by position. The ModelProb tests cover stateScorer scores, warnings, fatal errors and
 * kept scores; the ViterbiSearch tests run viterbiClass::search end to end; the ViterbiSteps tests
 * drive prune, recombine, sortCandidates and the history adders on hand-filled arenas.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <random>

#include "dictClass.h"
#include "exactSearch.h"
#include "fatalCatch.h"
#include "modelSetFixture.h"
#include "netClass.h"
#include "netTextFixture.h"
#include "stateScorer.h"
#include "testFiles.h"
#include "tuning.h"
#include "viterbiClass.h"
#include "workerPool.h"

using namespace tulim;
using testing::HasSubstr;
using testing::MatchesRegex;
using tulim::test::FIXTURE_VECTOR_SIZE;
using tulim::test::fixtureFrame;
using tulim::test::fatalMessage;
using tulim::test::netLines;

namespace {

// ---- The straightforward emission the search must reproduce bit for bit -----------------

// The frame index is the search's; the emission does not depend on it.
float refState(const float* x, const macroClass& set, int model, int state, int = 0) {
  // Forwards to the fixture's plain scorer; every expected score in this file is built from it, so
  // the grouping of the sums around it decides bit-exact agreement.
  return tulim::test::plainStateScore(x, set, model, state);
}

// transProb is indexed one past the emitting state numbers: from and to count emitting states from
// 0, so trans(set, m, 0, 1) reads transProb[1][2], the move out of the first emitting state.
float trans(const macroClass& set, int model, int from, int to) {
  return set.MMF().model[static_cast<size_t>(model)].transProb[from + 1][to + 1];
}

// frameNum frames of 39 values drawn about 0 with deviation 1.5.
std::vector<float> normalFrames(int frameNum, unsigned seed) {
  // A fixed seed gives each caller the same frames on every run, so a failure repeats.
  std::mt19937 gen(seed);
  std::normal_distribution<float> normal(0.0f, 1.5f);
  std::vector<float> x(static_cast<size_t>(39 * frameNum));
  for (float& value : x) value = normal(gen);
  return x;
}

// ---- Nets and searches over the shared well-separated model set ---------------------------

// Models in list order (fixtureMean index k); each syllable is the model of its own name.
struct searchFixture {
  // Model names in the order given; fixtureFrame and listIndex take positions in this list, not
  // dictionary indices.
  strVec names;
  macroClass set;
  // Holds one entry per name sorted by name, so a syllable's dictionary index is its alphabetical
  // rank: for sil, x, y they are 0, 1 and 2, and an entry pushed later, such as xy, takes index 3.
  dictClass dict;
  netClass net;
  std::vector<float> features;

  // The model set is prepared first because each dictionary entry is resolved through
  // findModelIndex on it.
  explicit searchFixture(const strVec& modelNames) : names(modelNames) {
    test::modelSetPrepare(set, names);
    strVec sorted = names;
    std::sort(sorted.begin(), sorted.end());
    for (const std::string& name : sorted) dict.m_pronDict.push_back({name, {set.findModelIndex(name)}});
  }
  // Every emitting transition ln 0.5, so that a path's transitions cost (T-1) ln 0.5.
  void halfTransitions() {
    // Rows 1 to 3 are the three emitting states; both the self-loop and the move on are set, so
    // every frame of any path costs the same transition.
    for (hmmModel& model : set.MMFEdit().model)
      for (int i = 1; i <= 3; i++) model.transProb[i][i] = model.transProb[i][i + 1] = std::log(0.5f);
    // Edits made through MMFEdit reach scoring only after layoutPrepare lays the set out again.
    set.layoutPrepare();
  }
  int listIndex(const std::string& name) const {
    return static_cast<int>(std::find(names.begin(), names.end(), name) - names.begin());
  }
  void build(const strVec& nodes, const std::vector<std::pair<int, int>>& links) {
    // Nodes are written as net text lines and links as (from, to) pairs of node positions; the
    // dictionary resolves each node's syllable.
    net.netVs2net(netLines(nodes, links), dict);
  }
  // Frames at the means of (model name, state, frame count) runs.
  void speak(const std::vector<std::tuple<std::string, int, int>>& runs) {
    // Replaces any earlier utterance, so one fixture can be spoken several times, as the tree-net
    // test does once per case.
    features.clear();
    for (const auto& run : runs)
      for (int f = 0; f < std::get<2>(run); f++) {
        // Each run adds its frame count of identical frames at the mean of that model's state.
        std::vector<float> frame = fixtureFrame(listIndex(std::get<0>(run)), std::get<1>(run));
        features.insert(features.end(), frame.begin(), frame.end());
      }
  }
  // Integer division: any partial frame at the end of features is not counted.
  int frames() const { return static_cast<int>(features.size()) / FIXTURE_VECTOR_SIZE; }
  int run(viterbiClass& v, stateScorer& scorer, int candidates, float beam, int desc = 0) {
    // Returns the search's candidate count; the candidates themselves are read afterwards through
    // v.m_order.
    return v.search(net.m_node, dict, features.data(), FIXTURE_VECTOR_SIZE, frames(), candidates, scorer, beam, desc);
  }
  std::string sylPath(const arenaCandidate& c) const {
    std::string path;
    // Joins the dictionary names of the first sylNum syllable ids with a dash, giving for example
    // sil-x-y-sil; entries past sylNum are ignored.
    for (int k = 0; k < c.sylNum; k++) path += (k ? "-" : "") + dict.m_pronDict[static_cast<size_t>(c.sylId[k])].syl;
    return path;
  }
};

// Emission of a frame at the very means of its state: each stream -gconst / 2.
float atMeanEmission(const macroClass& set) {
  // Only model 0, state 0, mixture 0 is read; the tests take this sum as the emission of any frame
  // lying at its own state's mean.
  float p = 0.0f;
  for (int s = 0; s < 3; s++) p += -set.MMF().model[0].state[0].stream[s].mixture[0].gconst / 2.0f;
  return p;
}

// The search as plainly written: whole-record copies, slots refilled per node, a stable sort
// of every position and a scan of all N positions, with the emission computed above. The
// fast search must leave exactly the same candidates in the same order.
struct refSearch {
  // The set and dictionary are held by reference and must outlive the object; the nodes are
  // copied.
  const macroClass& set;
  const dictClass& dict;
  std::vector<netNode> nodes;
  // arena holds the records and order is a permutation of pointers into it, re-sorted every frame,
  // so a record's position and its storage differ.
  std::vector<arenaCandidate> arena;
  std::vector<arenaCandidate*> order;
  // Marks records that ever received a candidate; only these are closed at the end, which leaves
  // never-used records with empty histories.
  std::vector<char> held;

  refSearch(const macroClass& s, const dictClass& d, const std::vector<netNode>& n, int arenaLen)
      : set(s),
        dict(d),
        nodes(n),
        arena(static_cast<size_t>(arenaLen)),
        order(static_cast<size_t>(arenaLen)),
        held(static_cast<size_t>(arenaLen), 0) {}

  // Model list of a node's syllable; the node must carry a dictionary entry, since a negative
  // dicIndex would index out of the list.
  const std::vector<int>& models(int node) const {
    return dict.m_pronDict[static_cast<size_t>(nodes[static_cast<size_t>(node)].dicIndex)].modelIndex;
  }
  // Any score at or below -5e9 is snapped to LZERO, so a dead path stays exactly LZERO instead of
  // drifting lower frame by frame.
  static float floor(float v) { return v <= -5e9 ? LZERO : v; }
  // Appends one syllable or one phone entry carrying the candidate's current score; syl picks the
  // history, and the arguments of the other kind are ignored.
  static void add(arenaCandidate& c, bool syl, int dicIndex, int node, int pos, int end) {
    if (syl) {
      c.sylId.push_back(dicIndex);
      c.sylNode.push_back(node);
      c.sylEndFrame.push_back(end);
      c.sylEndScore.push_back(c.score);
      c.sylNum++;
    } else {
      c.phonePos.push_back(pos);
      c.phoneEndFrame.push_back(end);
      c.phoneEndScore.push_back(c.score);
      c.phoneNum++;
    }
  }

  // Returns the final count N; afterwards order[0..N) holds the candidates best first, each closed
  // at frame T-1.
  int run(const float* features, int T, int candidates, float beam, int desc) {
    // Built only for its start and end node lookups; its arena is never used.
    viterbiClass finder(0);
    int start = finder.startNodeFind(nodes), end = finder.endNodeFind(nodes);
    int len = static_cast<int>(arena.size());
    // Every record starts dead at node 0, state 0, with zero history counts, so nothing from
    // another run survives.
    for (int i = 0; i < len; i++) {
      arena[static_cast<size_t>(i)].stateIdx = arena[static_cast<size_t>(i)].modelPos = 0;
      arena[static_cast<size_t>(i)].node = arena[static_cast<size_t>(i)].sylNum = 0;
      arena[static_cast<size_t>(i)].phoneNum = 0;
      arena[static_cast<size_t>(i)].score = LZERO;
      order[static_cast<size_t>(i)] = &arena[static_cast<size_t>(i)];
    }
    // A null start node hands the first frame to its successors; a real one takes it itself.
    const netNode& startNode = nodes[static_cast<size_t>(start)];
    // With a null start the first frame goes to each indirect successor; with a real start node
    // the start itself takes frame 0.
    const std::vector<int> first = startNode.dicIndex < 0 ? startNode.fanOutIndirect : std::vector<int>{start};
    // One record per first-frame node in positions 0, 1, ...; each scores frame 0 in the first
    // state of its first model.
    for (size_t j = 0; j < first.size(); j++) {
      arena[j].node = first[j];
      arena[j].score = floor(refState(features, set, models(first[j])[0], 0));
      held[j] = 1;
    }
    // N is the count of positions scanned each frame; it changes only when desc shrinks it.
    int N = candidates;
    for (int t = 1; t < T; t++) {
      // Frames are taken as 39 values wide here, whatever width the search is given.
      const float* x = features + 39 * t;
      // New copies go to positions N, N+1, ... so the scan of positions below N is undisturbed;
      // lastPos ends as the count to recombine and sort.
      int lastPos = N;
      // Once a copy is refused, full stays set for the rest of the frame, so no later candidate in
      // that frame gets a record either.
      bool full = false;
      for (int i = 0; i < N; i++) {
        arenaCandidate& c = *order[static_cast<size_t>(i)];
        // Dead records neither branch nor update.
        if (!(c.score > -5e9)) continue;
        const std::vector<int>& ms = models(c.node);
        int m = ms[static_cast<size_t>(c.modelPos)], s = c.stateIdx;
        // kind 2 while s + 3 is below the model's stateNum, stepping to the next state of the same
        // model; kind 1 at a model's last state when the syllable has a further model; kind 0 at
        // the last state of its last model, leaving the node.
        int kind = s + 3 < set.MMF().model[static_cast<size_t>(m)].stateNum ? 2
                   : c.modelPos + 1 < static_cast<int>(ms.size())         ? 1
                                                                          : 0;
        // Takes the next free position, marks its record held and overwrites the whole record with
        // c, histories included; returns null once records run out.
        auto copy = [&]() -> arenaCandidate* {
          if (full || lastPos >= len) {
            full = true;
            return nullptr;
          }
          held[static_cast<size_t>(order[static_cast<size_t>(lastPos)] - arena.data())] = 1;
          *order[static_cast<size_t>(lastPos)] = c;
          return order[static_cast<size_t>(lastPos++)];
        };
        if (kind == 0) {
          // One copy per indirect successor in list order; when the arena fills, the remaining
          // successors get none.
          for (int e : nodes[static_cast<size_t>(c.node)].fanOutIndirect) {
            arenaCandidate* n = copy();
            if (!n) break;
            n->stateIdx = n->modelPos = 0;
            n->node = e;
            // A copy entering the end node is dead at once, so no path scores past the end, though
            // the syllable it left is still closed on it.
            n->score = e == end ? LZERO
                                : floor(c.score + trans(set, m, s, s + 1) + refState(x, set, models(e)[0], 0, t) +
                                        nodes[static_cast<size_t>(e)].penalty);
            // The syllable just left is closed at the previous frame t-1 with c's score of that
            // frame, then its last phone at the same frame.
            add(*n, true, nodes[static_cast<size_t>(c.node)].dicIndex, c.node, 0, t - 1);
            add(*n, false, 0, 0, c.modelPos, t - 1);
          }
        } else if (arenaCandidate* n = copy()) {
          // Moves into the next model of the same syllable and closes the finished phone at t-1
          // under its model position.
          if (kind == 1) {
            n->stateIdx = 0;
            n->modelPos++;
            n->score = floor(n->score +
                             (trans(set, m, s, s + 1) + refState(x, set, ms[static_cast<size_t>(n->modelPos)], 0, t)));
            add(*n, false, 0, 0, c.modelPos, t - 1);
          } else {
            n->stateIdx++;
            // Steps to the next emitting state of the same model; no history entry is written.
            n->score = floor(n->score + (trans(set, m, s, s + 1) + refState(x, set, m, s + 1, t)));
          }
        }
        // Finally c itself stays in its state for frame t; the parentheses fix the float addition
        // order the fast search must match.
        c.score = floor(c.score + (trans(set, m, s, s) + refState(x, set, m, s, t)));
      }
      // slots[node] maps modelPos * 3 + stateIdx to the first position holding that state, three
      // slots per model position.
      std::vector<std::vector<int>> slots(nodes.size());
      // Only nodes some position occupies get their 150 slots, refilled with -1 every frame, so no
      // holder carries over from the previous frame.
      for (int p = 0; p < lastPos; p++) slots[static_cast<size_t>(order[static_cast<size_t>(p)]->node)].assign(150, -1);
      for (int p = 0; p < lastPos; p++) {
        arenaCandidate& c = *order[static_cast<size_t>(p)];
        // Example: modelPos 1, stateIdx 2 lands in slot 5.
        int& h = slots[static_cast<size_t>(c.node)][static_cast<size_t>(c.modelPos * 3 + c.stateIdx)];
        // Of two records in the same node and state the better keeps its score; on a tie the
        // earlier position wins and the later one dies.
        if (h < 0) {
          h = p;
        } else if (c.score > order[static_cast<size_t>(h)]->score) {
          order[static_cast<size_t>(h)]->score = LZERO;
          h = p;
        } else {
          c.score = LZERO;
        }
      }
      // The stable sort keeps position order among equal scores, dead ones included, and the fast
      // search's order must match it exactly.
      std::stable_sort(order.begin(), order.begin() + lastPos,
                       [](const arenaCandidate* a, const arenaCandidate* b) { return a->score > b->score; });
      // With desc the count drops at frames 60, 75, 100 and 120 to 8, 8, 7 and 6 tenths, never
      // below 1: 100 becomes 80, 64, 44 and then 26.
      if (desc && (t == 60 || t == 75 || t == 100 || t == 120))
        N = std::max(1, N * (t == 100 ? 7 : t == 120 ? 6 : 8) / 10);
      // Beam cut over the first N positions: the first score more than beam below the best kills
      // itself and every position after it, so beam 0 keeps only those tying the best.
      for (int i = 0; i < N; i++)
        if (order[static_cast<size_t>(i)]->score < static_cast<double>(order[0]->score) - beam)
          for (int k = i; k < N; k++) order[static_cast<size_t>(k)]->score = LZERO;
    }
    // With one frame the loop never ran, so the first-frame records are sorted here, over the
    // first N positions.
    if (T == 1)
      std::stable_sort(order.begin(), order.begin() + N,
                       [](const arenaCandidate* a, const arenaCandidate* b) { return a->score > b->score; });
    // Each held record in the final count is closed at T-1 with its current syllable and phone,
    // dead or alive, except those on the end node.
    for (int i = 0; i < N; i++) {
      arenaCandidate& c = *order[static_cast<size_t>(i)];
      if (!held[static_cast<size_t>(&c - arena.data())] || c.node == end) continue;
      add(c, true, nodes[static_cast<size_t>(c.node)].dicIndex, c.node, 0, T - 1);
      add(c, false, 0, 0, c.modelPos, T - 1);
    }
    return N;
  }
};

template <typename T>
std::vector<T> history(const std::vector<T>& values, int n) {
  // Copies the first n entries, so comparisons ignore anything a history holds past its count; n
  // must not exceed the vector's size.
  return std::vector<T>(values.begin(), values.begin() + n);
}

}  // namespace

// ---- Scores --------------------------------------------------------------------------------

TEST(ModelProb, MatchesTheStraightforwardEmissionBitForBit) {
  macroClass set;
  test::randomModelSet(set, 6, 7);
  std::mt19937 gen(11);
  std::normal_distribution<float> normal(0.0f, 1.5f);
  std::vector<float> x(39 * 3);
  // A scorer for six models on the process-wide worker pool.
  stateScorer v(set, 6, workerPool::shared());
  for (int trial = 0; trial < 20; trial++) {
    for (float& value : x) value = normal(gen);
    int model = trial % 6;
    // Three frames over three states force one frame per state: state 0 at frame 0, state 1 at
    // frame 1, state 2 at frame 2; the grouping mirrors the scorer's own order of additions.
    float expected =
        trans(set, model, 1, 2) +
        (trans(set, model, 0, 1) + refState(x.data(), set, model, 0) + refState(x.data() + 39, set, model, 1)) +
        refState(x.data() + 78, set, model, 2);
    // Equality, not nearness: any change in the order of the float additions shows here.
    EXPECT_EQ(v.modelProb(x.data(), 39, 0, 2, model), expected) << trial;
  }
}

// Spans long enough that the states are scored many frames at once, and the frames left over
// one by one: the straightforward recursion over the straightforward emissions, bit for bit.
TEST(ModelProb, MatchesTheStraightforwardRecursionOverLongSpans) {
  macroClass set;
  test::randomModelSet(set, 4, 13);
  const std::vector<float> x = normalFrames(60, 17);
  const struct {
    int first, last;
  } spans[] = {{0, 59}, {3, 18}, {5, 25}, {10, 40}, {2, 11}};
  for (const auto& span : spans)
    for (int model = 0; model < 4; model++) {
      // A fresh scorer per span and model, so no scores kept from an earlier span can feed this
      // one.
      stateScorer v(set, 4, workerPool::shared());
      // At the span's first frame only state 0 can be occupied; states 1 and 2 start dead.
      float prev[3] = {deadFloor(refState(x.data() + 39 * span.first, set, model, 0)), LZERO, LZERO};
      for (int t = span.first + 1; t <= span.last; t++) {
        const float* frame = x.data() + 39 * t;
        float cur[3];
        // State 0 can only be stayed in; each later state takes the better of moving in from q-1
        // and staying, and deadFloor keeps dead paths at LZERO.
        cur[0] = deadFloor(trans(set, model, 0, 0) + prev[0] + refState(frame, set, model, 0));
        for (int q = 1; q < 3; q++)
          cur[q] = deadFloor(std::max(trans(set, model, q - 1, q) + prev[q - 1], trans(set, model, q, q) + prev[q]) +
                             refState(frame, set, model, q));
        std::copy(cur, cur + 3, prev);
      }
      // modelProb is the score of ending in the last state at the span's last frame, which is
      // prev[2].
      EXPECT_EQ(v.modelProb(x.data(), 39, span.first, span.last, model), prev[2])
          << span.first << ".." << span.last << " model " << model;
    }
}

TEST(ModelProb, SkipsMixturesAtTheWeightCut) {
  searchFixture f({"a"});
  // Each write through its own MMFEdit, and each change laid out again before it is scored.
  auto stream = [&]() -> hmmStream& { return f.set.MMFEdit().model[0].state[0].stream[0]; };
  stream().mixtureNum = 2;
  stream().mixture[0].mixtureWeight = -11.0f;  // so that a second mixture at -11.4 shows
  // The second mixture starts as an exact copy of the first; only its weight varies afterwards.
  stream().mixture[1] = stream().mixture[0];
  std::vector<float> x;
  for (int q = 0; q < 3; q++) {
    std::vector<float> frame = fixtureFrame(0, q);
    x.insert(x.end(), frame.begin(), frame.end());
  }
  struct Case {
    float weight;
    // Whether a mixture at this weight changes the score.
    bool used;
  } cases[] = {{-11.5f, false}, {-11.4f, true}};
  for (const Case& c : cases) {
    stream().mixture[1].mixtureWeight = c.weight;
    f.set.layoutPrepare();
    stateScorer v(f.set, 1, workerPool::shared());
    float got = v.modelProb(x.data(), 39, 0, 2, 0);
    float expected = trans(f.set, 0, 1, 2) +
                     (trans(f.set, 0, 0, 1) + refState(x.data(), f.set, 0, 0) + refState(x.data() + 39, f.set, 0, 1)) +
                     refState(x.data() + 78, f.set, 0, 2);
    // In both cases the scorer must agree with the plain emission, so the plain scorer must make
    // the same skip-or-use choice.
    EXPECT_EQ(got, expected) << c.weight;
    // Killing the mixture with LZERO gives the score without it; equal scores mean the mixture at
    // the cut weight was skipped.
    stream().mixture[1].mixtureWeight = LZERO;
    f.set.layoutPrepare();
    stateScorer cut(f.set, 1, workerPool::shared());
    float alone = cut.modelProb(x.data(), 39, 0, 2, 0);
    EXPECT_EQ(got == alone, !c.used) << c.weight;
  }
}

TEST(ModelProb, WarnsBelowThreeFramesAndForcesOneFramePerStateAtThree) {
  searchFixture f({"a", "b"});
  // Four frames: two at b's state 0, then one each at states 1 and 2.
  f.speak({{"b", 0, 2}, {"b", 1, 1}, {"b", 2, 1}});
  stateScorer v(f.set, 2, workerPool::shared());
  int b = f.set.findModelIndex("b");
  // A model index equal to the model count is fatal.
  EXPECT_THAT(fatalMessage([&] { v.modelProb(f.features.data(), 39, 0, 3, 2); }),
              MatchesRegex("Error: model index 2 out of \\[0, 2\\) \\(line [0-9]+ of file viterbi\\)"));
  testing::internal::CaptureStdout();
  // Frames 1 to 2 are two frames for three states, so the span scores LZERO with a warning.
  EXPECT_EQ(v.modelProb(f.features.data(), 39, 1, 2, b), LZERO);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Warning in viterbiClass::modelProb: modelIdx=1, frameId1=1, frameId2=2, frameNum=2<MAX_STATE_NUM=3\n");
  // Spans wider than an int: reversed ones warn, and a negative first frame is refused.
  testing::internal::CaptureStdout();
  // frameNum is computed wider than int: INT_MIN - INT_MAX + 1 gives -4294967294, which is below
  // three and only warns.
  EXPECT_EQ(v.modelProb(f.features.data(), 39, INT_MAX, INT_MIN, b), LZERO);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Warning in viterbiClass::modelProb: modelIdx=1, frameId1=2147483647, frameId2=-2147483648, "
            "frameNum=-4294967294<MAX_STATE_NUM=3\n");
  // A negative first frame is fatal even when the span would be long enough.
  EXPECT_THAT(fatalMessage([&] { v.modelProb(f.features.data(), 39, -1, INT_MAX, b); }),
              MatchesRegex("Error: frameId1=-1 < 0 \\(line [0-9]+ of file viterbi\\)"));
  const float* x = f.features.data();
  float e = atMeanEmission(f.set);
  // Frames 1 to 3 hold states 0, 1 and 2 once each, so the only path is the forced one.
  float three = v.modelProb(x, 39, 1, 3, b);
  EXPECT_EQ(three, trans(f.set, b, 1, 2) +
                       (trans(f.set, b, 0, 1) + refState(x + 39, f.set, b, 0) + refState(x + 78, f.set, b, 1)) +
                       refState(x + 117, f.set, b, 2));
  // Read from the fixture's transitions as the test expects them: two moves on at ln 0.4 each,
  // plus three emissions at the means.
  EXPECT_NEAR(three, 3 * e + 2 * std::log(0.4f), 1e-3);
  // Frames 0 to 3 add one more frame at state 0's mean and one self-loop, expected at ln 0.6.
  float four = v.modelProb(x, 39, 0, 3, b);
  EXPECT_NEAR(four, 4 * e + 2 * std::log(0.4f) + std::log(0.6f), 1e-3);
}

TEST(ModelProb, ManySpansAtOnceGiveTheOneByOneScoresAndWarningsInOrder) {
  macroClass set;
  test::randomModelSet(set, 6, 7);
  std::mt19937 gen(5);
  std::normal_distribution<float> normal(0.0f, 1.5f);
  const int frameNum = 60;
  std::vector<float> x(39 * frameNum);
  for (float& value : x) value = normal(gen);
  // Every model over several spans, some of them too short to score, in a mixed order, so
  // that the threads share out models whose spans interleave.
  std::vector<stateScorer::modelSpan> spans;
  // Starts leave room for three frames; lengths of 1 or 2 give the warned, unscorable spans.
  std::uniform_int_distribution<int> start(0, frameNum - 3), length(1, 12), model(0, 5);
  for (int k = 0; k < 200; k++) {
    const int f1 = start(gen);
    spans.push_back({f1, std::min(frameNum - 1, f1 + length(gen) - 1), model(gen)});
  }
  stateScorer one(set, 6, workerPool::shared()), many(set, 6, workerPool::shared());
  testing::internal::CaptureStdout();
  std::vector<float> expected;
  for (const stateScorer::modelSpan& span : spans)
    expected.push_back(one.modelProb(x.data(), 39, span.frameId1, span.frameId2, span.modelIdx));
  const std::string expectedWarnings = testing::internal::GetCapturedStdout();
  // At least one warning must occur, or the check on their order below proves nothing.
  ASSERT_NE(expectedWarnings, "");

  testing::internal::CaptureStdout();
  std::vector<float> got;
  // modelProbs fills got with one score per span in span order and must print the same warnings in
  // the same order.
  many.modelProbs(x.data(), 39, spans, got);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), expectedWarnings);
  EXPECT_EQ(got, expected);

  // A bad model index is refused before anything is scored, after the warnings of the spans
  // before it.
  std::vector<stateScorer::modelSpan> bad = {{0, 1, 0}, {0, 9, 6}};
  // The first span is too short and warns; the second names model 6 with only six models.
  testing::internal::CaptureStdout();
  EXPECT_THAT(fatalMessage([&] { many.modelProbs(x.data(), 39, bad, got); }),
              MatchesRegex("Error: model index 6 out of \\[0, 6\\) \\(line [0-9]+ of file viterbi\\)"));
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Warning in viterbiClass::modelProb: modelIdx=0, frameId1=0, frameId2=1, frameNum=2<MAX_STATE_NUM=3\n");
}

TEST(ModelProb, IgnoresWhatTheSearchLeftInTheCache) {
  searchFixture f({"sil", "a"});
  f.build({"!NULL", "!NULL", "a", "sil"}, {{0, 2}, {2, 3}, {3, 1}});
  f.speak({{"a", 0, 1}, {"a", 1, 1}, {"a", 2, 1}, {"sil", 0, 1}, {"sil", 1, 1}, {"sil", 2, 1}});
  int a = f.set.findModelIndex("a");
  stateScorer fresh(f.set, 2, workerPool::shared());
  // The span starts at frame index 0 of a pointer shifted to sil's frames.
  float expected = fresh.modelProb(f.features.data() + 3 * 39, 39, 0, 2, a);
  // One frame leaves a's state 0 cached for frame index 0, the span's first index.
  viterbiClass used(10);
  stateScorer usedScorer(f.set, 2, workerPool::shared());
  // One frame of search over a's frames: the same frame index 0, but a different feature pointer.
  used.search(f.net.m_node, f.dict, f.features.data(), FIXTURE_VECTOR_SIZE, 1, 2, usedScorer, 1e6f, 0);
  // The scorer must not reuse the kept state-0 score of the search's frame for this different
  // frame.
  EXPECT_EQ(usedScorer.modelProb(f.features.data() + 3 * 39, 39, 0, 2, a), expected);
}

// The spans after a search take the scores it kept, on frames equal to the search's only: the
// same numbers as a fresh scorer's, before and after frames change under the same pointer.
TEST(ModelProb, SpansAfterASearchGiveAFreshScorersNumbers) {
  searchFixture f({"sil", "a", "b", "c"});
  f.build({"!NULL", "!NULL", "sil", "a", "b", "sil"}, {{0, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 1}});
  f.speak({{"sil", 0, 3}, {"a", 0, 2}, {"a", 1, 2}, {"a", 2, 2}, {"b", 0, 3}, {"b", 2, 3}, {"sil", 1, 4}});
  std::mt19937 gen(43);
  std::normal_distribution<float> noise(0.0f, 0.7f);
  // Noise moves every frame off the means so that scores differ from frame to frame.
  for (float& value : f.features) value += noise(gen);
  const int frameNum = f.frames();
  // Every model, "c" too, which the net does not hold, over spans across the utterance.
  std::vector<stateScorer::modelSpan> spans;
  for (int m = 0; m < 4; m++)
    for (int f1 = 0; f1 + 3 <= frameNum; f1 += 2) spans.push_back({f1, std::min(frameNum - 1, f1 + 2 + f1 % 5), m});
  viterbiClass v(1000);
  stateScorer scorer(f.set, 4, workerPool::shared());
  // The search covers the whole utterance with an unlimited beam, leaving kept scores in the
  // scorer.
  f.run(v, scorer, 200, 1e6f);
  for (int round = 0; round < 2; round++) {
    std::vector<float> got, expected;
    stateScorer fresh(f.set, 4, workerPool::shared());
    testing::internal::CaptureStdout();
    // The warnings of both calls are captured and discarded; only the numbers are compared.
    scorer.modelProbs(f.features.data(), FIXTURE_VECTOR_SIZE, spans, got);
    fresh.modelProbs(f.features.data(), FIXTURE_VECTOR_SIZE, spans, expected);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(got, expected) << round;
    // The one-span calls must give the same numbers after the batched call.
    for (size_t i = 0; i < spans.size(); i++)
      EXPECT_EQ(scorer.modelProb(f.features.data(), FIXTURE_VECTOR_SIZE, spans[i].frameId1, spans[i].frameId2,
                                 spans[i].modelIdx),
                expected[i])
          << round << " " << i;
    // Frames changed in place: their kept scores are no longer theirs.
    for (size_t k = 5 * FIXTURE_VECTOR_SIZE; k < 9 * FIXTURE_VECTOR_SIZE; k++) f.features[k] += 1.0f;
  }
}

TEST(ModelProb, DeadTransitionStaysDeadDespitePositiveEmissions) {
  searchFixture f({"a"});
  hmmModel& model = f.set.MMFEdit().model[0];
  model.transProb[1][2] = LZERO;  // state 0 can never move on
  for (hmmState& state : model.state)
    for (hmmStream& stream : state.stream) stream.mixture[0].gconst = -4000.0f;
  f.set.layoutPrepare();
  std::vector<float> x;
  for (int q = 0; q < 3; q++) {
    std::vector<float> frame = fixtureFrame(0, q);
    x.insert(x.end(), frame.begin(), frame.end());
  }
  stateScorer v(f.set, 1, workerPool::shared());
  // The only three-frame path needs the dead move, so the score must stay exactly LZERO however
  // much the emissions add.
  EXPECT_EQ(v.modelProb(x.data(), 39, 0, 2, 0), LZERO);
}

// ---- The search -----------------------------------------------------------------------------

TEST(ViterbiSearch, FollowsTheSpokenPathWithItsEndFramesAndScore) {
  searchFixture f({"sil", "x", "y"});
  // All transitions ln 0.5, so the best path's score is plain arithmetic on T.
  f.halfTransitions();
  // 0 start, 1 end, 2 sil, 3 sil, 4 x, 5 y
  f.build({"!NULL", "!NULL", "sil", "sil", "x", "y"}, {{0, 2}, {2, 4}, {4, 5}, {5, 3}, {3, 1}});
  f.speak({{"sil", 0, 2},
           {"sil", 1, 1},
           {"sil", 2, 1},
           {"x", 0, 1},
           {"x", 1, 2},
           {"x", 2, 1},
           {"y", 0, 1},
           {"y", 1, 1},
           {"y", 2, 3},
           {"sil", 0, 1},
           {"sil", 1, 1},
           {"sil", 2, 2}});
  int T = f.frames();
  // Four frames of sil, four of x, five of y and four of sil.
  ASSERT_EQ(T, 17);
  viterbiClass v(500);
  stateScorer vScorer(f.set, 3, workerPool::shared());
  // With 100 candidates and beam 1e6 nothing is cut and the count stays at 100.
  int n = f.run(v, vScorer, 100, 1e6f);
  EXPECT_EQ(n, 100);
  const arenaCandidate& best = *v.m_order[0];
  EXPECT_EQ(f.sylPath(best), "sil-x-y-sil");
  EXPECT_EQ(history(best.sylNode, best.sylNum), (std::vector<int>{2, 4, 5, 3}));
  // Each syllable closes at its last frame: sil's four frames end at 3, x's at 7, y's five at 12,
  // the final sil at 16.
  EXPECT_EQ(history(best.sylEndFrame, 4), (std::vector<int>{3, 7, 12, 16}));
  EXPECT_EQ(history(best.phoneEndFrame, best.phoneNum), (std::vector<int>{3, 7, 12, 16}));
  EXPECT_EQ(history(best.phonePos, 4), (std::vector<int>{0, 0, 0, 0}));
  // Sixteen transitions at ln 0.5 and seventeen emissions at the means.
  float expected = (T - 1) * std::log(0.5f) + T * atMeanEmission(f.set);
  EXPECT_NEAR(best.score, expected, 1e-4 * std::fabs(expected));
  // The closing at the last frame records the final score as the last syllable's end score.
  EXPECT_EQ(best.sylEndScore[3], best.score);
  // The best ends in the last state of sil's model.
  EXPECT_EQ(best.stateIdx, 2);
  // Positions are sorted best first.
  for (int i = 1; i < n; i++) EXPECT_GE(v.m_order[i - 1]->score, v.m_order[i]->score) << i;
}

TEST(ViterbiSearch, SyllableOfTwoModelsRecordsPhonePositions) {
  searchFixture f({"sil", "x", "y"});
  // A two-model syllable appended after the sorted entries, so its dictionary index is 3.
  f.dict.m_pronDict.push_back({"xy", {f.set.findModelIndex("x"), f.set.findModelIndex("y")}});
  f.build({"!NULL", "!NULL", "sil", "xy@3"}, {{0, 2}, {2, 3}, {3, 1}});
  f.speak({{"sil", 0, 1},
           {"sil", 1, 1},
           {"sil", 2, 1},
           {"x", 0, 2},
           {"x", 1, 1},
           {"x", 2, 1},
           {"y", 0, 1},
           {"y", 1, 1},
           {"y", 2, 2}});
  viterbiClass v(200);
  stateScorer vScorer(f.set, 3, workerPool::shared());
  f.run(v, vScorer, 40, 1e6f);
  const arenaCandidate& best = *v.m_order[0];
  EXPECT_EQ(f.sylPath(best), "sil-xy");
  // One phone for sil at position 0, then x and y as positions 0 and 1 of xy.
  EXPECT_EQ(history(best.phonePos, best.phoneNum), (std::vector<int>{0, 0, 1}));
  // sil's three frames end at 2, x's four at 6 and y's four at 10.
  EXPECT_EQ(history(best.phoneEndFrame, 3), (std::vector<int>{2, 6, 10}));
  // The best finishes inside xy's second model.
  EXPECT_EQ(best.modelPos, 1);
}

TEST(ViterbiSearch, TreeNetPicksTheSpokenTextAndSwappedFeaturesSwapIt) {
  searchFixture f({"sil", "x", "y"});
  // 0 start, 1 end, 2 sil, 3 sil, 4 x-, 5 -y, 6 y-, 7 -x
  f.build({"!NULL", "!NULL", "sil", "sil", "x", "y", "y", "x"},
          {{0, 2}, {2, 4}, {2, 6}, {4, 5}, {6, 7}, {5, 3}, {7, 3}, {3, 1}});
  struct Case {
    const char* first;
    const char* second;
    std::vector<int> nodes;
  } cases[] = {{"x", "y", {2, 4, 5, 3}}, {"y", "x", {2, 6, 7, 3}}};
  for (const Case& c : cases) {
    // The first syllable gets six frames and the second five, so only the swapped means tell the
    // branches apart.
    f.speak({{"sil", 0, 1},
             {"sil", 1, 1},
             {"sil", 2, 1},
             {c.first, 0, 2},
             {c.first, 1, 2},
             {c.first, 2, 2},
             {c.second, 0, 1},
             {c.second, 1, 3},
             {c.second, 2, 1},
             {"sil", 0, 1},
             {"sil", 1, 1},
             {"sil", 2, 1}});
    viterbiClass v(500);
    stateScorer vScorer(f.set, 3, workerPool::shared());
    // Beam 300 prunes, but must keep the spoken branch.
    f.run(v, vScorer, 100, 300.0f);
    const arenaCandidate& best = *v.m_order[0];
    EXPECT_EQ(f.sylPath(best), std::string("sil-") + c.first + "-" + c.second + "-sil");
    // The nodes show the right branch was taken, not just the right names: x-y goes through 4 and
    // 5, y-x through 6 and 7.
    EXPECT_EQ(history(best.sylNode, best.sylNum), c.nodes);
  }
}

TEST(ViterbiSearch, NarrowBeamFollowsTheGreedyChoiceAndWideBeamTheBetterPath) {
  searchFixture f({"x", "y", "z", "w"});
  // 0 start, 1 end, 2 x, 3 y, 4 z, 5 w: x-y against z-w
  f.build({"!NULL", "!NULL", "x", "y", "z", "w"}, {{0, 2}, {2, 3}, {3, 1}, {0, 4}, {4, 5}, {5, 1}});
  // Three frames a little off x (far off z), then three at w, far from y.
  f.features.clear();
  for (int t = 0; t < 6; t++) {
    // The first three frames are x's state means shifted by 8 in every value; the last three sit
    // at w's means, the fourth model in the list.
    std::vector<float> frame = fixtureFrame(t < 3 ? 0 : 3, t % 3);
    if (t < 3)
      for (float& value : frame) value += 8.0f;
    f.features.insert(f.features.end(), frame.begin(), frame.end());
  }
  struct Case {
    float beam;
    const char* path;
  } cases[] = {{0.0f, "x-y"}, {1e6f, "z-w"}};
  for (const Case& c : cases) {
    viterbiClass v(100);
    stateScorer vScorer(f.set, 4, workerPool::shared());
    // With beam 0 every path scoring below the best dies each frame, so only the locally best path
    // survives.
    f.run(v, vScorer, 20, c.beam);
    EXPECT_EQ(f.sylPath(*v.m_order[0]), c.path) << c.beam;
    if (c.beam == 0.0f) {
      // With beam 0 the other 19 positions are all dead at the end.
      for (int i = 1; i < 20; i++) EXPECT_EQ(v.m_order[i]->score, LZERO) << i;
    }
  }
}

TEST(ViterbiSearch, LeavesTheCandidatesOfTheStraightforwardSearch) {
  // Two-state-per-model sets would also do; a random set of 32 mixtures exercises the cut.
  macroClass set;
  test::randomModelSet(set, 8, 3);
  std::mt19937 gen(5);
  dictClass dict;
  // Syllable k has k % 3 + 1 models drawn from the eight: s0 one, s1 two, s2 three, s3 one again.
  for (int k = 0; k < 6; k++) {
    std::vector<int> models;
    for (int j = 0; j <= k % 3; j++) models.push_back(static_cast<int>(gen() % 8));
    dict.m_pronDict.push_back({"s" + std::to_string(k), models});
  }
  // A tree of texts of 2 to 4 syllables between a null start and a null end.
  strVec nodes{"!NULL", "!NULL"};
  std::vector<std::pair<int, int>> links;
  // Maps (parent node, syllable) to the node already made, so texts with a common prefix share
  // nodes and the net stays a tree.
  std::map<std::pair<int, int>, int> child;
  for (int text = 0; text < 5; text++) {
    int parent = 0, len = 2 + text % 3;
    for (int k = 0; k < len; k++) {
      int syl = static_cast<int>(gen() % 6);
      auto it = child.find({parent, syl});
      if (it == child.end()) {
        nodes.push_back("s" + std::to_string(syl) + "@" + std::to_string(syl));
        links.push_back({parent, static_cast<int>(nodes.size()) - 1});
        it = child.insert({{parent, syl}, static_cast<int>(nodes.size()) - 1}).first;
      }
      parent = it->second;
    }
    // Every text ends by linking its last node to the null end node 1.
    links.push_back({parent, 1});
  }
  // The same tree under a null start node and under a real one.
  netClass nets[2];
  nets[0].netVs2net(netLines(nodes, links), dict);
  // Only the start node's line changes; the links stay the same.
  nodes[0] = "s0@0";
  nets[1].netVs2net(netLines(nodes, links), dict);
  std::normal_distribution<float> normal(0.0f, 1.5f);
  std::vector<float> features(39 * 400);
  for (float& value : features) value = normal(gen);

  struct Case {
    int arenaLen, candidates, frames;
    float beam;
    int desc;
    int net;
  } cases[] = {{150, 30, 130, 1e6f, 0, 0}, {150, 30, 130, 40.0f, 1, 0}, {40, 8, 130, 15.0f, 1, 0},
               {300, 60, 90, 60.0f, 0, 0}, {300, 60, 90, 8.0f, 0, 0},   {25, 20, 50, 1e6f, 0, 0},
               {60, 12, 1, 1e6f, 0, 0},    {20, 20, 30, 0.0f, 0, 0},    {150, 30, 130, 1e6f, 0, 1},
               {40, 8, 130, 15.0f, 1, 1},  {60, 12, 1, 1e6f, 0, 1},
               // Long enough for the shared histories to be compacted several times.
               {500, 100, 400, 1e6f, 0, 0}, {500, 100, 400, 1e6f, 0, 1},
               // Counts above every state: the pass over the states, with and without a beam.
               {1500, 300, 130, 40.0f, 0, 0}, {1500, 300, 130, 8.0f, 0, 1}, {1500, 300, 400, 1e6f, 0, 1},
               {1500, 300, 1, 1e6f, 0, 0},    {2000, 400, 130, 40.0f, 1, 0}};
  // The candidates' pass must leave the reference's records position for position; the pass
  // over the states, taken where the count holds every state, the same live candidates (the
  // dead ones it leaves carry no history); both with the scores of every frame kept and with a
  // window of frames.
  for (const Case& c : cases)
    for (const int mode : {0, 1, 2, 3}) {
      // Bit 0 of mode turns on the pass over the states and bit 1 the window of kept scores.
      const bool statePass = mode & 1, window = mode & 2;
      // A maximum of 1 forces the windowed way of keeping scores; the full maximum keeps every
      // frame.
      stateScorer::keptScoresMaxSet(window ? 1 : tuning::KEPT_SCORES_MAX);
      netClass& net = nets[c.net];
      viterbiClass v(c.arenaLen);
      v.m_statePass = statePass;
      stateScorer vScorer(set, 8, workerPool::shared());
      // Arena-full warnings from the small cases are captured and discarded.
      testing::internal::CaptureStdout();
      int n = v.search(net.m_node, dict, features.data(), 39, c.frames, c.candidates, vScorer, c.beam, c.desc);
      refSearch ref(set, dict, net.m_node, c.arenaLen);
      int refN = ref.run(features.data(), c.frames, c.candidates, c.beam, c.desc);
      testing::internal::GetCapturedStdout();
      // The counts must agree before any position is compared.
      ASSERT_EQ(n, refN);
      // The search fills the first lists only; a later search leaves none of an earlier one's.
      auto restEmpty = [&] {
        // Positions from FILLED_HISTORIES on must have empty vectors until historiesFill runs.
        for (int i = viterbiClass::FILLED_HISTORIES; i < n; i++)
          if (!v.m_order[i]->sylId.empty() || !v.m_order[i]->phoneEndScore.empty()) return false;
        return true;
      };
      ASSERT_TRUE(restEmpty());
      if (n > viterbiClass::FILLED_HISTORIES) {
        // Filling the vectors and searching again checks that the next search clears what the fill
        // wrote.
        v.historiesFill(n);
        testing::internal::CaptureStdout();
        ASSERT_EQ(v.search(net.m_node, dict, features.data(), 39, c.frames, c.candidates, vScorer, c.beam, c.desc), n);
        testing::internal::GetCapturedStdout();
        ASSERT_TRUE(restEmpty());
      }
      // Fills the vectors of every position so the histories below can be read.
      v.historiesFill(n);
      int live = 0;
      for (int i = 0; i < n; i++) {
        const arenaCandidate& a = *v.m_order[i];
        const arenaCandidate& b = *ref.order[static_cast<size_t>(i)];
        SCOPED_TRACE(testing::Message() << "net " << c.net << " arena " << c.arenaLen << " beam " << c.beam
                                        << " position " << i << " state pass " << statePass << " window " << window);
        // Counts live candidates so that a case where every path died cannot pass unnoticed.
        live += a.score > -5e9;
        ASSERT_EQ(a.score, b.score);
        // Under the pass over the states a dead reference record is matched on its score alone.
        if (statePass && !(b.score > -5e9)) continue;
        ASSERT_EQ(a.node, b.node);
        ASSERT_EQ(a.modelPos, b.modelPos);
        ASSERT_EQ(a.stateIdx, b.stateIdx);
        ASSERT_EQ(history(a.sylId, a.sylNum), history(b.sylId, b.sylNum));
        ASSERT_EQ(history(a.sylNode, a.sylNum), history(b.sylNode, b.sylNum));
        ASSERT_EQ(history(a.sylEndFrame, a.sylNum), history(b.sylEndFrame, b.sylNum));
        ASSERT_EQ(history(a.sylEndScore, a.sylNum), history(b.sylEndScore, b.sylNum));
        ASSERT_EQ(history(a.phonePos, a.phoneNum), history(b.phonePos, b.phoneNum));
        ASSERT_EQ(history(a.phoneEndFrame, a.phoneNum), history(b.phoneEndFrame, b.phoneNum));
        ASSERT_EQ(history(a.phoneEndScore, a.phoneNum), history(b.phoneEndScore, b.phoneNum));
      }
      EXPECT_GT(live, 0);
    }
  // Restores the process-wide maximum for the tests that follow.
  stateScorer::keptScoresMaxSet(tuning::KEPT_SCORES_MAX);
}

TEST(ViterbiSearch, OneFrameRunsNoExpansionAndClosesAtFrameZero) {
  searchFixture f({"sil", "x"});
  // A null start fanning out to sil and x, both leading to the null end.
  f.build({"!NULL", "!NULL", "sil", "x"}, {{0, 2}, {0, 3}, {2, 1}, {3, 1}});
  f.speak({{"x", 0, 1}});
  viterbiClass v(10);
  stateScorer vScorer(f.set, 2, workerPool::shared());
  // Only two records ever hold a candidate, yet the count returned is the 4 asked for.
  EXPECT_EQ(f.run(v, vScorer, 4, 100.0f), 4);
  const arenaCandidate& best = *v.m_order[0];
  EXPECT_EQ(f.sylPath(best), "x");
  EXPECT_EQ(best.sylEndFrame[0], 0);
  EXPECT_EQ(best.phoneNum, 1);
  EXPECT_EQ(best.phoneEndFrame[0], 0);
  // No expansion runs, so the score is exactly x's first-state emission at frame 0.
  EXPECT_EQ(best.score, refState(f.features.data(), f.set, f.set.findModelIndex("x"), 0));
  // The other first-frame candidate is closed too; the two records that never held one are not.
  EXPECT_EQ(f.sylPath(*v.m_order[1]), "sil");
  EXPECT_EQ(v.m_order[2]->sylNum, 0);
  EXPECT_EQ(v.m_order[3]->sylNum, 0);
}

TEST(ViterbiSearch, RealEndNodeIsNeverEntered) {
  searchFixture f({"x", "y"});
  // Node 0 is a null start, 1 is x, 2 is y; y has no successor, so it is the end node although it
  // has a model.
  f.build({"!NULL", "x", "y"}, {{0, 1}, {1, 2}});
  f.speak({{"x", 0, 1}, {"x", 1, 1}, {"x", 2, 1}, {"y", 0, 1}, {"y", 1, 1}, {"y", 2, 1}});
  // The pass over the states has no record in y to show.
  viterbiClass v(50);
  // Set false so that records moving into y are left to inspect.
  v.m_statePass = false;
  stateScorer vScorer(f.set, 2, workerPool::shared());
  const int n = f.run(v, vScorer, 10, 1e6f);
  const arenaCandidate& best = *v.m_order[0];
  EXPECT_EQ(best.node, 1);
  EXPECT_EQ(f.sylPath(best), "x");
  // x covers frames 0 to 5 because y is never scored.
  EXPECT_EQ(best.sylEndFrame[0], 5);
  // Every record that ever moved into y, in or out of the final count, died there; those in
  // the count have their histories filled in.
  bool sawEnd = false;
  // Scans the whole arena, positions past n included.
  for (int i = 0; i < v.m_arenaLen; i++)
    if (v.m_order[i]->node == 2 && v.m_order[i]->sylNum > 0) {
      sawEnd = true;
      EXPECT_EQ(v.m_order[i]->score, LZERO);
      if (i < n) {
        EXPECT_EQ(f.sylPath(*v.m_order[i]), "x");  // closed on leaving x, not at the end
      }
    }
  EXPECT_TRUE(sawEnd);
}

TEST(ViterbiSearch, ArenaFullStillAdvancesEveryCandidateByEachFrame) {
  searchFixture f({"a", "b", "c"});
  f.build({"!NULL", "!NULL", "a", "b", "c"}, {{0, 2}, {0, 3}, {0, 4}, {2, 1}, {3, 1}, {4, 1}});
  f.speak({{"a", 0, 2}, {"b", 0, 2}, {"c", 0, 2}});
  // Three records for three first-frame candidates: the arena is full from frame 1, so no state or
  // node change can be copied.
  viterbiClass v(3);
  stateScorer vScorer(f.set, 3, workerPool::shared());
  testing::internal::CaptureStdout();
  // Beam 1e9 never cuts.
  int n = f.run(v, vScorer, 3, 1e9f);
  std::string out = testing::internal::GetCapturedStdout();
  // candidateId 0 is the first refused, and full then stays set for the frame.
  EXPECT_THAT(out, HasSubstr("Warning: Arena is full! frameId=1, candidateId=0, lastPos (3) > m_arenaLen-1 (2)!\n"));
  ASSERT_EQ(n, 3);
  const float* x = f.features.data();
  for (int i = 0; i < n; i++) {
    const arenaCandidate& cand = *v.m_order[i];
    int model = f.set.findModelIndex(f.dict.m_pronDict[static_cast<size_t>(f.net.m_node[cand.node].dicIndex)].syl);
    float score = refState(x, f.set, model, 0);
    for (int t = 1; t < f.frames(); t++)
      score = score + (trans(f.set, model, 0, 0) + refState(x + 39 * t, f.set, model, 0));
    EXPECT_EQ(cand.score, score) << i;
    EXPECT_EQ(cand.stateIdx, 0);
    // Each is closed at the last frame in the syllable it began in.
    EXPECT_EQ(cand.sylEndFrame[0], f.frames() - 1);
  }
}

TEST(ViterbiSearch, ArenaFullWhileLeavingANodeNamesTheRefusedSuccessor) {
  searchFixture f({"sil", "a", "b", "c"});
  // 0 start, 1 end, 2 sil fanning out to 3 a, 4 b and 5 c.
  f.build({"!NULL", "!NULL", "sil", "a", "b", "c"}, {{0, 2}, {2, 3}, {2, 4}, {2, 5}, {3, 1}, {4, 1}, {5, 1}});
  f.speak({{"sil", 0, 1}, {"sil", 1, 1}, {"sil", 2, 1}, {"a", 0, 2}});
  // At frame 3 the best candidate is sil's last state; two records are left for its three
  // successors.
  viterbiClass v(5);
  stateScorer vScorer(f.set, 4, workerPool::shared());
  testing::internal::CaptureStdout();
  // With 3 candidates and 5 records, only the two records past the count are free for copies.
  f.run(v, vScorer, 3, 1e9f);
  std::string out = testing::internal::GetCapturedStdout();
  // The warning names the frame, the candidate and the refused successor, each with its total.
  EXPECT_THAT(out, HasSubstr("Warning: Arena is full! frameId=3/5, candidateId=0/3, branchId=2/3, lastPos (5) > "
                             "m_arenaLen-1 (4)!\n"));
}

TEST(ViterbiSearch, DescendingCountShrinksTheResult) {
  searchFixture f({"sil", "x"});
  f.build({"!NULL", "!NULL", "sil", "x"}, {{0, 2}, {2, 3}, {3, 2}, {3, 1}});
  f.features.clear();
  for (int t = 0; t < 130; t++) {
    // Frames alternate between sil and x every three frames: t / 3 % 2 picks the model and t % 3
    // the state.
    std::vector<float> frame = fixtureFrame(t / 3 % 2, t % 3);
    f.features.insert(f.features.end(), frame.begin(), frame.end());
  }
  viterbiClass v(600);
  stateScorer vScorer(f.set, 2, workerPool::shared());
  // 130 frames pass all four shrink frames: 100, 80, 64, 44, then 26.
  EXPECT_EQ(f.run(v, vScorer, 100, 1e6f, 1), 26);
  // Without desc the count stays at 100; the same viterbiClass object serves both searches.
  EXPECT_EQ(f.run(v, vScorer, 100, 1e6f, 0), 100);
}

TEST(ViterbiSearch, RejectsBadSizesAndNetsBeforeTouchingTheArena) {
  searchFixture f({"sil", "x"});
  f.build({"!NULL", "!NULL", "sil", "x"}, {{0, 2}, {0, 3}, {2, 1}, {3, 1}});
  f.speak({{"x", 0, 3}});
  struct Case {
    int arenaLen, modelNum, candidates, dim, frames;
    const char* pattern;
  } cases[] = {
      {0, 2, 2, 39, 3, "Error: m_arenaLen=0, candidateNum=2 \\(line [0-9]+ of file viterbi\\)"},
      {5, 2, 6, 39, 3, "Error: m_arenaLen=5, candidateNum=6 \\(line [0-9]+ of file viterbi\\)"},
      {5, 2, 1, 39, 3, "Error: nodeNumForFirstFrame=2, candidateNum=1 \\(line [0-9]+ of file viterbi\\)"},
      {5, 2, 2, 38, 3, "Error: feature dimension 38 differs from the sum 39 of the stream widths .*"},
      {5, 2, 2, 39, 0, "Error: frameNum=0 < 1 \\(line [0-9]+ of file viterbi\\)"},
      {5, 1, 2, 39, 3, "Error: model index 1 of node 3 out of \\[0, 1\\) \\(line [0-9]+ of file viterbi\\)"},
  };
  // Cases in order: an empty arena, more candidates than records, two first-frame nodes for one
  // candidate, width 38 against streams summing to 39, no frames, and node 3's model 1 with only
  // one model.
  for (const Case& c : cases) {
    viterbiClass v(c.arenaLen);
    stateScorer vScorer(f.set, c.modelNum, workerPool::shared());
    EXPECT_THAT(fatalMessage([&] {
                  v.search(f.net.m_node, f.dict, f.features.data(), c.dim, c.frames, c.candidates, vScorer, 10.0f, 0);
                }),
                MatchesRegex(c.pattern));
  }
  dictClass noModel = f.dict;
  // Entry 1 is x in sorted order; an empty model list for it is fatal.
  noModel.m_pronDict[1].modelIndex.clear();
  viterbiClass w(5);
  stateScorer wScorer(f.set, 2, workerPool::shared());
  EXPECT_THAT(fatalMessage([&] { w.search(f.net.m_node, noModel, f.features.data(), 39, 3, 2, wScorer, 10.0f, 0); }),
              MatchesRegex("Error: syllable \"x\" of node 3 has no model \\(line [0-9]+ of file viterbi\\)"));
  // Hand-made successor lists: a null node has no model to enter, except the end node,
  // which a candidate enters dead, and which cannot take the first frame.
  struct NullCase {
    int node, successor;
    const char* pattern;
  } nullCases[] = {
      {0, 1, "Error: node 0 lists the null node 1 among its indirect successors \\(line [0-9]+ of file viterbi\\)"},
      {2, 0, "Error: node 2 lists the null node 0 among its indirect successors \\(line [0-9]+ of file viterbi\\)"},
      {2, 1, ""},
  };
  // An empty pattern expects no fatal message at all, so listing the end node is accepted.
  for (const NullCase& c : nullCases) {
    std::vector<netNode> nodes = f.net.m_node;
    // Only the copy is changed; the fixture's net stays intact for the next case.
    nodes[static_cast<size_t>(c.node)].fanOutIndirect.push_back(c.successor);
    viterbiClass u(10);
    stateScorer uScorer(f.set, 2, workerPool::shared());
    EXPECT_THAT(fatalMessage([&] { u.search(nodes, f.dict, f.features.data(), 39, 3, 4, uScorer, 10.0f, 0); }),
                MatchesRegex(c.pattern));
  }
  viterbiClass v(10);
  std::vector<netNode> twoStarts = f.net.m_node;
  twoStarts[2].fanOutDirect.clear();
  twoStarts[2].fanOutDirect.push_back(3);
  // Now node 2 points only to 3 and node 0 only to 3, so no fanOutDirect names 0 or 2: two nodes
  // without a predecessor.
  twoStarts[0].fanOutDirect = {3};
  EXPECT_THAT(fatalMessage([&] { v.startNodeFind(twoStarts); }),
              MatchesRegex("Error: more than one starting nodes! \\(line [0-9]+ of file viterbi\\)"));
  std::vector<netNode> twoEnds = f.net.m_node;
  // Node 3 loses its successors, so 1 and 3 both lead nowhere.
  twoEnds[3].fanOutDirect.clear();
  EXPECT_THAT(fatalMessage([&] { v.endNodeFind(twoEnds); }),
              MatchesRegex("Error: more than one ending nodes! \\(line [0-9]+ of file viterbi\\)"));
  // The untouched net has start 0 and end 1.
  EXPECT_EQ(v.startNodeFind(f.net.m_node), 0);
  EXPECT_EQ(v.endNodeFind(f.net.m_node), 1);
}

// ---- Steps on hand-made arenas ---------------------------------------------------------------

TEST(ViterbiSteps, PruneLowersTheCountAtItsFramesAndCutsBelowTheBeam) {
  struct Case {
    int t, n, desc, expected;
  } cases[] = {{60, 100, 1, 80},  {75, 80, 1, 64}, {100, 64, 1, 44}, {120, 44, 1, 26}, {61, 80, 1, 80},
               {60, 100, 0, 100}, {120, 1, 1, 1},  {75, 2, 1, 1},    {60, 0, 1, 0},    {100, 90, 1, 63},
               {100, 170, 1, 119}};
  viterbiClass v(170);
  // All scores are 0, so the beam never cuts and only the count changes.
  for (int i = 0; i < 170; i++) v.m_order[i]->score = 0.0f;
  // Example: at frame 100 a count of 90 becomes 90 * 7 / 10 = 63; frame 61 shrinks nothing, and a
  // count of 1 stays 1.
  for (const Case& c : cases) EXPECT_EQ(v.prune(c.t, c.n, 1.0f, c.desc), c.expected) << c.t << " " << c.n;

  struct BeamCase {
    float beam;
    std::vector<float> kept;
  } beams[] = {{0.0f, {-1, -1, LZERO, LZERO, LZERO}}, {2.0f, {-1, -1, -2, -3, LZERO}}, {1e6f, {-1, -1, -2, -3, -9}}};
  // The best is -1; beam 2 keeps scores down to -3 and kills -9, beam 0 keeps only the two -1s.
  for (const BeamCase& c : beams) {
    viterbiClass w(6);
    float scores[] = {-1, -1, -2, -3, -9, -20};
    for (int i = 0; i < 6; i++) w.m_order[i]->score = scores[i];
    // prune returns the count; five of the six positions are considered.
    EXPECT_EQ(w.prune(5, 5, c.beam, 0), 5);
    for (int i = 0; i < 5; i++) EXPECT_EQ(w.m_order[i]->score, c.kept[static_cast<size_t>(i)]) << c.beam << " " << i;
    // Position 5 lies outside the count and keeps its score.
    EXPECT_EQ(w.m_order[5]->score, -20.0f);
  }
}

TEST(ViterbiSteps, RecombinationKeepsTheBetterAndOnTiesTheEarlierPosition) {
  // The nodes carry no content; the records name them by index only.
  std::vector<netNode> nodes(3);
  viterbiClass v(8);
  struct Rec {
    int node, modelPos, stateIdx;
    float score, after;
  } recs[] = {
      {1, 0, 0, -5.0f, LZERO},                           // beaten by position 1
      {1, 0, 0, -3.0f, -3.0f}, {1, 0, 1, -4.0f, -4.0f},  // another state
      {2, 0, 0, -7.0f, -7.0f},                           // another node
      {2, 0, 0, -7.0f, LZERO},                           // tie: the later dies
      {1, 1, 0, -1.0f, -1.0f},                           // another model position
      {1, 0, 0, LZERO, LZERO}, {2, 1, 2, -2.0f, -2.0f},
  };
  for (int i = 0; i < 8; i++) {
    v.m_order[i]->node = recs[i].node;
    v.m_order[i]->modelPos = recs[i].modelPos;
    v.m_order[i]->stateIdx = recs[i].stateIdx;
    v.m_order[i]->score = recs[i].score;
  }
  for (int round = 0; round < 2; round++) {  // stale slots of a former frame must not count
    // Run twice: the second run must find no holders left from the first.
    v.recombine(nodes, 8);
    for (int i = 0; i < 8; i++) EXPECT_EQ(v.m_order[i]->score, recs[i].after) << round << " " << i;
  }
  // modelPos 50 gives slot 50 * 3 + 0 = 150, one past the last of the 150 slots.
  v.m_order[0]->modelPos = 50;
  EXPECT_THAT(fatalMessage([&] { v.recombine(nodes, 1); }),
              MatchesRegex("MAX_STATE_NUM_IN_SYL exceeded: index=150, MAX_STATE_NUM_IN_SYL=150 \\(line [0-9]+ of "
                           "file viterbi\\)"));
}

TEST(ViterbiSteps, SortIsByScoreWithTiesInPositionOrder) {
  viterbiClass v(7);
  float scores[] = {-3, LZERO, -1, -3, -1, LZERO, -2};
  for (int i = 0; i < 7; i++) {
    v.m_order[i]->score = scores[i];
    v.m_order[i]->node = i;
  }
  // Only the first six positions are sorted; position 6 stays where it is.
  v.sortCandidates(6);
  std::vector<int> order;
  for (int i = 0; i < 7; i++) order.push_back(v.m_order[i]->node);
  // Ties keep their positions: -1 at 2 then 4, -3 at 0 then 3, the dead at 1 then 5, with 6
  // untouched.
  EXPECT_EQ(order, (std::vector<int>{2, 4, 0, 3, 1, 5, 6}));
}

TEST(ViterbiSteps, LargeSortsGiveTheStableOrderByScore) {
  // Counts on both sides of where the search changes its way of sorting, with ties, the two
  // zeros, dead candidates and scores of every magnitude and sign.
  std::mt19937 gen(11);
  for (int n : {5, 127, 128, 129, 1000, 3000}) {
    viterbiClass v(n);
    std::vector<float> scores(static_cast<size_t>(n));
    for (int i = 0; i < n; i++) {
      // kind picks a dead score, a small integer tie, a signed zero, a scaled value of either sign
      // or a negative fraction.
      const unsigned kind = gen() % 8;
      float score = kind == 0   ? LZERO
                    : kind == 1 ? static_cast<float>(static_cast<int>(gen() % 5) - 2)
                    : kind == 2 ? (gen() % 2 ? 0.0f : -0.0f)
                    : kind == 3 ? std::ldexp(static_cast<float>(gen() % 1000) - 500.0f, static_cast<int>(gen() % 60) - 30)
                                : -static_cast<float>(gen() % 100000) / 7.0f;
      scores[static_cast<size_t>(i)] = score;
      v.m_order[i]->score = score;
      v.m_order[i]->node = i;
    }
    std::vector<int> expected(static_cast<size_t>(n));
    for (int i = 0; i < n; i++) expected[static_cast<size_t>(i)] = i;
    std::stable_sort(expected.begin(), expected.end(), [&](int a, int b) {
      const float x = scores[static_cast<size_t>(a)], y = scores[static_cast<size_t>(b)];
      // Dead scores go last in position order; live ones by descending score, with ties, +0 and -0
      // among them, in position order.
      const bool liveA = x > LZERO, liveB = y > LZERO;
      return liveA && (!liveB || x > y);
    });
    v.sortCandidates(n);
    std::vector<int> order;
    for (int i = 0; i < n; i++) order.push_back(v.m_order[i]->node);
    EXPECT_EQ(order, expected) << n;
  }
}

TEST(ViterbiSteps, HistoryLimitsAreFatal) {
  viterbiClass v(1);
  arenaCandidate& cand = *v.m_order[0];
  cand.sylNum = 0;
  cand.phoneNum = 0;
  cand.score = -4.0f;
  // The last entries a history can take are kept, in order; one more is fatal.
  for (int k = 0; k < MAX_SYL_NUM; k++) v.sylAdd(cand, k == MAX_SYL_NUM - 1 ? 7 : 1, 3, 9);
  for (int k = 0; k < MAX_PHONE_NUM; k++) v.phoneAdd(cand, k == MAX_PHONE_NUM - 1 ? 2 : 0, 9);
  // Fills the vectors before they are read.
  v.historiesFill(1);
  EXPECT_EQ(cand.sylId.size(), static_cast<size_t>(MAX_SYL_NUM));
  EXPECT_EQ(cand.sylId[MAX_SYL_NUM - 2], 1);
  EXPECT_EQ(cand.sylId[MAX_SYL_NUM - 1], 7);
  // The end score recorded is the candidate's score at the time of the add.
  EXPECT_EQ(cand.sylEndScore[MAX_SYL_NUM - 1], -4.0f);
  EXPECT_EQ(cand.phonePos[MAX_PHONE_NUM - 1], 2);
  // One entry past the limit is fatal, for syllables and phones alike.
  EXPECT_THAT(fatalMessage([&] { v.sylAdd(cand, 7, 3, 9); }),
              MatchesRegex("MAX_SYL_NUM exceeded! \\(line [0-9]+ of file viterbi\\)"));
  EXPECT_THAT(fatalMessage([&] { v.phoneAdd(cand, 2, 9); }),
              MatchesRegex("MAX_PHONE_NUM \\(3000\\) exceeded! \\(line [0-9]+ of file viterbi\\)"));
}
