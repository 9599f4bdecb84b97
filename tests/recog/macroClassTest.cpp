/*
 * Checks the model-set class end to end: the "mac" text reader (raw and prepared, whole and split
 * into parts on several threads), the "macb" binary image reader and writer, the text writer,
 * print, ordered export, lookup with substitution, model count files, sorting, appending and the
 * HTK parameter-file helpers. Sets are made either from text built in strings and written to a
 * scratch directory, or by filling hmmSet fields directly, and the two are compared field by field
 * with expectSameModels. Faults are caught with expectFatal, which hands back the fatal message as
 * a string that each case matches by regex, including the "(line N of macro)" or "of utility" tag
 * the messages end with. Every MacroClassTest gets a fresh scratch directory and runs with the
 * "temp" environment variable cleared.
 */
#include "macroClass.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>

#include "binaryImage.h"
#include "fatalCatch.h"
#include "modelSetFixture.h"
#include "testFiles.h"
#include "utility.h"
#include "workerPool.h"

using namespace tulim;
using tulim::test::envScope;
using tulim::test::readFile;
using tulim::test::scratchDir;
using testing::MatchesRegex;
using tulim::test::expectFatal;

namespace {

// Scans the whole model array for an exact match of str, so it works on a raw set still in file
// order as well as on a sorted one.
const hmmModel& byName(const macroClass& set, const std::string& name) {
  for (const hmmModel& model : set.MMF().model)
    if (model.str == name) return model;
  // An unknown name throws rather than returning a dummy, so gtest reports the case as an uncaught
  // exception instead of reading some other model's fields.
  throw std::runtime_error("no model " + name);
}

// " v v ... v" with 13 values, the first one replaced by first when given.
std::string vec13(const std::string& v, const std::string& first = "") {
  // Example: vec13("1", "0") gives " 0 1 1 1 1 1 1 1 1 1 1 1 1\n", thirteen values, each preceded
  // by one space, plus the closing newline.
  std::string text;
  // The replacement applies only to the first place, and only when first is non-empty, so the
  // default argument leaves all thirteen values equal.
  for (int d = 0; d < 13; d++) text += " " + (d == 0 && !first.empty() ? first : v);
  return text + "\n";
}

std::string gaussian(const std::string& mean, const std::string& var, const std::string& gconst,
                     const std::string& firstVar = "") {
  // Both blocks declare size 13, the width every stream of the crafted texts uses; firstVar swaps
  // in a different first variance.
  std::string text = "<MEAN> 13\n" + vec13(mean) + "<VARIANCE> 13\n" + vec13(var, firstVar);
  // An empty gconst leaves the <GCONST> line out entirely, which craftedText uses for the mixtures
  // the reader must accept without one.
  if (!gconst.empty()) text += "<GCONST> " + gconst + "\n";
  return text;
}

// Every field that the image and the text carry, compared exactly.
void expectSameModels(const macroClass& a, const macroClass& b) {
  // The counts are asserted, not merely expected, so a mismatch stops before the loops below index
  // past the shorter set.
  ASSERT_EQ(a.MMF().modelNum, b.MMF().modelNum);
  ASSERT_EQ(a.MMF().streamNum, b.MMF().streamNum);
  for (int s = 0; s < a.MMF().streamNum; s++) EXPECT_EQ(a.MMF().streamWidth[s], b.MMF().streamWidth[s]);
  // Only models, streams, emitting states, mixtures and transitions are compared; header and
  // logCount are checked separately where a test needs them, because an image carries neither.
  for (size_t i = 0; i < a.MMF().model.size(); i++) {
    const hmmModel& x = a.MMF().model[i];
    const hmmModel& y = b.MMF().model[i];
    SCOPED_TRACE(x.str);
    EXPECT_EQ(x.str, y.str);
    ASSERT_EQ(x.stateNum, y.stateNum);
    // The emitting states are stateNum - 2 and sit from state[0], so HTK state 2 of the text is
    // state[0] here.
    for (int k = 0; k < x.stateNum - 2; k++) {
      for (int s = 0; s < a.MMF().streamNum; s++) {
        const hmmStream& p = x.state[k].stream[s];
        const hmmStream& q = y.state[k].stream[s];
        ASSERT_EQ(p.mixtureNum, q.mixtureNum);
        // Only the listed mixtures are compared; slots beyond mixtureNum may differ between sets.
        for (int m = 0; m < p.mixtureNum; m++) {
          EXPECT_EQ(p.mixture[m].mixtureWeight, q.mixture[m].mixtureWeight);
          EXPECT_EQ(p.mixture[m].gconst, q.mixture[m].gconst);
          // Runs over all MAX_PARAM_NUM dimensions, not the stream's width, so the slots past a
          // narrower stream's values have to agree too.
          for (int d = 0; d < MAX_PARAM_NUM; d++) {
            EXPECT_EQ(p.mixture[m].mean[d], q.mixture[m].mean[d]);
            EXPECT_EQ(p.mixture[m].variance[d], q.mixture[m].variance[d]);
          }
        }
      }
    }
    // The whole stateNum by stateNum matrix is compared, entry and exit rows included, with exact
    // float equality.
    for (int r = 0; r < x.stateNum; r++)
      for (int c = 0; c < x.stateNum; c++) EXPECT_EQ(x.transProb[r][c], y.transProb[r][c]);
  }
}

// Shared by the reader and writer tests: a cleared "temp" and a scratch directory that each test
// writes its files into.
class MacroClassTest : public testing::Test {
 protected:
  // With "temp" unset, the fatal errors these tests provoke save no error log; the parts test
  // below sets it to see the log being saved.
  envScope m_noLog{"temp", nullptr};
  // Each test gets its own directory, so the reused file names such as "bad.mac" never clash
  // between tests.
  scratchDir m_dir;
};

// ---- The "mac" text reader ---------------------------------------------------------------

// Models out of name order; each state shows one of the shapes real files take.
std::string craftedText() {
  // The header line ends in "\r\n"; the test below expects the stored header without the carriage
  // return.
  std::string t = "~o\n<STREAMINFO> 3 13 13 13\n<VECSIZE> 39<NULLD><MFCC_E_D_A><DIAGC>\r\n";
  t += "~h \"x-a+b\"\n<BEGINHMM>\n<NUMSTATES> 5\n";
  // <SWEIGHTS> alone: one mixture per stream without <MIXTURE> lines, except the optional one
  // of stream 3. Variance floors in stream 1.
  t += "<STATE> 2\n<SWEIGHTS> 3\n 0.5 0.25 0.25\n";
  // vec13("4").substr(4) drops the leading " 4 4", leaving eleven fours, so with " 0 2e31" the
  // line still holds thirteen values: a zero and an over-large variance for the floor cases.
  t += "<STREAM> 1\n<MEAN> 13\n" + vec13("1") + "<VARIANCE> 13\n 0 2e31" + vec13("4").substr(4) +
       "<GCONST> 1.5\n";
  t += "<STREAM> 2\n" + gaussian("2", "1", "2.5");
  // Stream 3 of this state carries an explicit "<MIXTURE> 1 1.0" line although the stream has one
  // mixture; the reader must take it as the same mixture.
  t += "<STREAM> 3\n<MIXTURE> 1 1.0\n" + gaussian("3", "1", "3.5");
  // Stream 1 lists 2 of 4 mixtures, one with <RCLASS>; stream 2 has no <GCONST>; stream 3 has
  // a zero weight and a mixture without <GCONST> followed by another one.
  t += "<STATE> 3\n<NUMMIXES> 4 1 2\n<SWEIGHTS> 3\n 1.0 1.0 1.0\n";
  // The <RCLASS> line between <MIXTURE> and <MEAN> must be skipped without disturbing the mean
  // that follows.
  t += "<STREAM> 1\n<MIXTURE> 1 0.75\n<RCLASS> 7\n" + gaussian("10", "1", "11.0");
  t += "<MIXTURE> 2 0.25\n" + gaussian("20", "2", "12.0");
  t += "<STREAM> 2\n" + gaussian("30", "1", "");
  t += "<STREAM> 3\n<MIXTURE> 1 0.0\n" + gaussian("40", "1", "");
  t += "<MIXTURE> 2 1.0\n" + gaussian("50", "1", "52.0");
  t += "<STATE> 4\n<NUMMIXES> 1 1 1\n<SWEIGHTS> 3\n 1 1 1\n";
  for (int s = 1; s <= 3; s++) t += strFormat("<STREAM> %d\n", s) + gaussian("60", "1", "61");
  // A 5 by 5 matrix for the five states: entry row, three emitting rows with self loops of 0.5,
  // and an all-zero exit row.
  t += "<TRANSP> 5\n 0 1 0 0 0\n 0 0.5 0.5 0 0\n 0 0 0.5 0.5 0\n 0 0 0 0.5 0.5\n 0 0 0 0 0\n<ENDHMM>\n";
  // Model "a" follows "x-a+b", out of name order, so a prepared read moves it to index 0 while a
  // raw read keeps file order.
  t += "~h \"a\"\n<BEGINHMM>\n<NUMSTATES> 3\n<STATE> 2\n<SWEIGHTS> 3\n 1 1 1\n";
  for (int s = 1; s <= 3; s++) t += strFormat("<STREAM> %d\n", s) + gaussian("70", "1", "71");
  t += "<TRANSP> 3\n 0 1 0\n 0 0.25 0.75\n 0 0 0\n<ENDHMM>\n";
  return t;
}

// Picks which value fieldValue reads out of a model for a case.
enum class field { weight, mean, variance, gconst, mixtureNum, streamWeight, trans, stateNum };

// Each row names one value of the crafted text and what a raw read and a prepared read must give
// for it.
struct craftedCase {
  const char* what;
  const char* model;
  // state is the HTK state number (2 for the first emitting state), stream and mixture are 1-based
  // as in the text; for trans, state and stream are the 0-based row and column instead.
  int state, stream, mixture;  // for trans: row, column
  field f;
  int d;
  // raw is the value as written in the text; prepared is the value after the read with
  // preparation, where weights and transitions become logs and variances are inverted.
  float raw;
  float prepared;
};

// Turns a case's text-style numbers into array indexes: state 2, stream 1, mixture 1 becomes
// state[0].stream[0].mixture[0].
float fieldValue(const macroClass& set, const craftedCase& c) {
  const hmmModel& model = byName(set, c.model);
  // stateNum and trans are read before any state is looked up, since their cases carry no state
  // number.
  if (c.f == field::stateNum) return static_cast<float>(model.stateNum);
  // For trans the state and stream fields are used directly as 0-based row and column, with no
  // offset.
  if (c.f == field::trans) return model.transProb[c.state][c.stream];
  const hmmState& state = model.state[c.state - 2];
  if (c.f == field::streamWeight) return state.streamWeight[c.stream - 1];
  const hmmStream& stream = state.stream[c.stream - 1];
  if (c.f == field::mixtureNum) return static_cast<float>(stream.mixtureNum);
  const hmmMixture& mix = stream.mixture[c.mixture - 1];
  switch (c.f) {
    case field::weight: return mix.mixtureWeight;
    case field::mean: return mix.mean[c.d];
    case field::variance: return mix.variance[c.d];
    // The default branch covers field::gconst, the only field left once the others have returned.
    default: return mix.gconst;
  }
}

TEST_F(MacroClassTest, ReadsEveryShapeOfTheCraftedTextRawAndPrepared) {
  const std::string path = m_dir.write("crafted.mac", craftedText());
  // The prepared column shows what preparation does: a weight or transition of 1 gives 0 and of 0
  // gives LZERO, others their logf; a variance of 4 gives 0.25, while 0 and 2e31 are first held to
  // 1e-30 and 1e30 and then inverted, giving 1e30 and 1e-30; means and gconsts stay as read.
  const craftedCase cases[] = {
      {"three emitting states", "x-a+b", 0, 0, 0, field::stateNum, 0, 5, 5},
      {"one emitting state", "a", 0, 0, 0, field::stateNum, 0, 3, 3},
      {"stream weights as read", "x-a+b", 2, 2, 0, field::streamWeight, 0, 0.25f, 0.25f},
      {"<SWEIGHTS> alone: one mixture", "x-a+b", 2, 1, 0, field::mixtureNum, 0, 1, 1},
      {"<SWEIGHTS> alone: weight 1", "x-a+b", 2, 1, 1, field::weight, 0, 1, 0},
      {"mean", "x-a+b", 2, 1, 1, field::mean, 12, 1, 1},
      {"variance 0 floors to 1e-30", "x-a+b", 2, 1, 1, field::variance, 0, 0, 1e30f},
      {"variance above 1e30", "x-a+b", 2, 1, 1, field::variance, 1, 2e31f, 1e-30f},
      {"variance inverted", "x-a+b", 2, 1, 1, field::variance, 2, 4, 0.25f},
      {"gconst", "x-a+b", 2, 1, 1, field::gconst, 0, 1.5f, 1.5f},
      {"<MIXTURE> line in a one-mixture stream", "x-a+b", 2, 3, 1, field::mean, 0, 3, 3},
      {"... keeps its gconst", "x-a+b", 2, 3, 1, field::gconst, 0, 3.5f, 3.5f},
      {"<RCLASS> skipped", "x-a+b", 3, 1, 1, field::mean, 5, 10, 10},
      {"... weight", "x-a+b", 3, 1, 1, field::weight, 0, 0.75f, logf(0.75f)},
      {"declared 4 mixtures", "x-a+b", 3, 1, 0, field::mixtureNum, 0, 4, 4},
      {"second mixture", "x-a+b", 3, 1, 2, field::weight, 0, 0.25f, logf(0.25f)},
      {"second mixture variance", "x-a+b", 3, 1, 2, field::variance, 7, 2, 0.5f},
      {"unlisted mixture 3: dead", "x-a+b", 3, 1, 3, field::weight, 0, 0, LZERO},
      {"unlisted mixture 4: dead", "x-a+b", 3, 1, 4, field::weight, 0, 0, LZERO},
      {"unlisted mixture: zero variance floored", "x-a+b", 3, 1, 4, field::variance, 0, 0, 1e30f},
      {"one mixture without <GCONST>", "x-a+b", 3, 2, 1, field::gconst, 0, 0, 0},
      {"... read whole", "x-a+b", 3, 2, 1, field::mean, 12, 30, 30},
      {"zero weight", "x-a+b", 3, 3, 1, field::weight, 0, 0, LZERO},
      {"mixture without <GCONST> keeps its slot", "x-a+b", 3, 3, 1, field::mean, 0, 40, 40},
      {"... with gconst 0", "x-a+b", 3, 3, 1, field::gconst, 0, 0, 0},
      {"the next mixture follows", "x-a+b", 3, 3, 2, field::mean, 0, 50, 50},
      {"... with its own gconst", "x-a+b", 3, 3, 2, field::gconst, 0, 52, 52},
      {"<NUMMIXES> of 1", "x-a+b", 4, 3, 1, field::weight, 0, 1, 0},
      {"entry transition", "x-a+b", 0, 1, 0, field::trans, 0, 1, 0},
      {"self loop", "x-a+b", 1, 1, 0, field::trans, 0, 0.5f, logf(0.5f)},
      {"zero transition is dead", "x-a+b", 1, 3, 0, field::trans, 0, 0, LZERO},
      {"exit row", "x-a+b", 4, 4, 0, field::trans, 0, 0, LZERO},
      {"three-state model", "a", 1, 2, 0, field::trans, 0, 0.75f, logf(0.75f)},
  };
  // The same file is read twice, once without and once with preparation, so each case checks both
  // columns against one text.
  macroClass raw, prepared;
  raw.macroRead(path, false);
  prepared.macroRead(path, true);
  for (const craftedCase& c : cases) {
    SCOPED_TRACE(c.what);
    // EXPECT_FLOAT_EQ allows a few units in the last place, which covers the logf values computed
    // here against the reader's own.
    EXPECT_FLOAT_EQ(fieldValue(raw, c), c.raw);
    EXPECT_FLOAT_EQ(fieldValue(prepared, c), c.prepared);
  }
  // Two models read although the text lists mixtures 3 and 4 of stream 1 nowhere; those come back
  // as dead slots, as the cases above require.
  EXPECT_EQ(raw.MMF().modelNum, 2);
  EXPECT_EQ(raw.MMF().model[0].str, "x-a+b") << "raw reading keeps file order";
  EXPECT_EQ(prepared.MMF().model[0].str, "a");
  // The stored header is the whole second line without its "\r\n" ending.
  EXPECT_EQ(raw.MMF().header, "<VECSIZE> 39<NULLD><MFCC_E_D_A><DIAGC>");
  EXPECT_EQ(raw.MMF().streamNum, 3);
}

// Numbers of every form a text may hold read to the float that strtof gives: the short "%e"
// form on its fast path (halfway cases, the edges of that path) and the rest on the general
// one (a sign, hexadecimal, more digits, underflow, the largest float).
TEST_F(MacroClassTest, ReadsEveryNumberFormAsStrtofDoes) {
  // Forty-four numbers, taken thirteen at a time into the mean line of one model; the last group
  // starts at the fortieth and has only five.
  const std::vector<std::string> numbers = {
      "7.570191e+00", "-2.548812e-02", "1.000000e+00", "-0.000000e+00", "9.999999e+09", "1.677722e+07",
      "16777216",     "16777217",      "33554431",     "1.0000001",     "0.1",          "-.5",
      "5.",           "1e10",          "1e-10",        "1e11",          "1e-11",        "+1.5",
      "0x1.8p1",      "1e-40",         "1e-50",        "3.4028235e38",  "1.17549435e-38", "123456789012",
      "2.0000001",    "8.3886085e6",   "0000000000001", "1E2",          "4.2e+003",     "-9.5367431640625e-07",
      "1e-400",       "1e+0038",
      // The writer's layout read at fixed places: every digit place, the edges of the exponent,
      // and near misses that the general readers take.
      "1.234567e-03", "-9.876543e+01", "5.050505e-04", "5.050505e-05", "3.000000e+16", "3.000000e+17",
      "1.2345678e+00", "1.234567e+000", "1.234567E+00", "12.34567e-01", "1.234567e+0",  "9.999999e-04"};
  // Groups start at 0, 13, 26 and 39, so four files are read.
  for (size_t k = 0; k < numbers.size(); k += 13) {
    SCOPED_TRACE(numbers[k]);
    std::string mean;
    std::vector<float> expected;
    for (size_t d = 0; d < 13; d++) {
      // Past the end the last number is repeated, so the last group is its five numbers followed
      // by eight copies of "9.999999e-04".
      const std::string& n = numbers[std::min(k + d, numbers.size() - 1)];
      mean += " " + n;
      // The expected value is whatever strtof gives for the same string, whether it is rounded,
      // denormal, zero or the largest float.
      expected.push_back(strtof(n.c_str(), nullptr));
    }
    // One stream of width 13 and <SWEIGHTS> alone, so the reader builds one mixture whose means
    // are the group being tested.
    std::string text = "~o\n<STREAMINFO> 1 13\n<VECSIZE> 13<MFCC>\n~h \"m\"\n<BEGINHMM>\n<NUMSTATES> 3\n";
    text += "<STATE> 2\n<SWEIGHTS> 1\n 1.0\n<MEAN> 13\n" + mean + "\n<VARIANCE> 13\n" + vec13("1") + "<GCONST> 1\n";
    text += "<TRANSP> 3\n 0 1 0\n 0 0.5 0.5\n 0 0 0\n<ENDHMM>\n";
    macroClass set;
    set.macroRead(m_dir.write("numbers.mac", text), false);
    for (size_t d = 0; d < 13; d++) {
      const float got = set.MMF().model[0].state[0].stream[0].mixture[0].mean[d];
      // Compares bits, not values, so "-0.000000e+00" must come back as negative zero and not as
      // 0.0f.
      EXPECT_EQ(memcmp(&got, &expected[d], sizeof got), 0) << numbers[std::min(k + d, numbers.size() - 1)];
    }
  }
}

// With <STREAMINFO> 1, the mixtures follow <SWEIGHTS> directly, with no <STREAM> line before them.
TEST_F(MacroClassTest, SingleStreamFileHasNoStreamLines) {
  std::string text = "~o\n<STREAMINFO> 1 13\n<VECSIZE> 13<MFCC>\n~h \"m\"\n<BEGINHMM>\n<NUMSTATES> 3\n";
  text += "<STATE> 2\n<NUMMIXES> 2\n<SWEIGHTS> 1\n 1.0\n";
  text += "<MIXTURE> 1 0.5\n" + gaussian("1", "1", "1") + "<MIXTURE> 2 0.5\n" + gaussian("2", "1", "2");
  // <NUMMIXES> 2 and two <MIXTURE> blocks; the second block's mean of 2 must land in mixture slot
  // 1.
  text += "<TRANSP> 3\n 0 1 0\n 0 0.5 0.5\n 0 0 0\n<ENDHMM>\n";
  macroClass set;
  set.macroRead(m_dir.write("one.mac", text), false);
  ASSERT_EQ(set.MMF().modelNum, 1);
  EXPECT_EQ(set.MMF().streamNum, 1);
  EXPECT_EQ(set.MMF().model[0].state[0].stream[0].mixtureNum, 2);
  EXPECT_EQ(set.MMF().model[0].state[0].stream[0].mixture[1].mean[0], 2.0f);
}

// The fixture's text for a set and its direct fill must describe the same prepared models and
// header.
TEST_F(MacroClassTest, FixtureTextAndFixtureFillAgree) {
  const strVec names = {"sil", "a+b", "b+sil"};
  macroClass fromText, fromFill;
  // Read with preparation, to match modelSetPrepare, which the tests here pair with prepared
  // reads.
  fromText.macroRead(test::writeModelSet(m_dir, "fixture.mac", names), true);
  test::modelSetPrepare(fromFill, names);
  expectSameModels(fromText, fromFill);
  EXPECT_EQ(fromText.MMF().header, fromFill.MMF().header);
}

// A byte-order mark in front of the first line must change nothing, models or header.
TEST_F(MacroClassTest, ByteOrderMarkBeforeTheTextIsDropped) {
  const strVec names = {"sil", "a+b"};
  const std::string text = test::modelSetText(names);
  macroClass plain, marked;
  plain.macroRead(m_dir.write("plain.mac", text), true);
  // The mark is only the three bytes placed before the text; the rest of the file is the plain
  // text.
  marked.macroRead(m_dir.write("marked.mac", "\xEF\xBB\xBF" + text), true);
  expectSameModels(plain, marked);
  EXPECT_EQ(plain.MMF().header, marked.MMF().header);
}

// The file and line a message of the text reader names, then its own source line.
#define IN_BAD_MAC " in \"[^\"]*bad.mac\" line [0-9]+ \\(line [0-9]+ of macro\\)"

// Each case breaks one spot of a good one-model text and pins the fatal message, anything printed
// first, and that the set stays empty.
TEST_F(MacroClassTest, RejectsMalformedTextWithItsMessage) {
  struct Case {
    // Only the first occurrence of find in the good text is replaced.
    const char* find;
    std::string replace;
    const char* message;  // regex
    // The exact text printed to stdout before the fatal; most cases print nothing.
    const char* printed;
  };
  // The two <VARIANCES> cases show that the declared size is checked before the tag's spelling:
  // size 12 reports the size, size 13 reports the missing tag. A 50-byte name is refused because
  // one byte of MAX_MODEL_NAME_LEN is kept for the terminating NUL.
  const Case cases[] = {
      {"<BEGINHMM>", "<BEGIN>", "modelId=0, str1=<BEGIN>, Cannot find \"<BEGINHMM>\"" IN_BAD_MAC, ""},
      {"<SWEIGHTS> 3\n 1.0 1.0 1.0\n<STREAM> 1", "<NUMMIXES> 33 1 1\n<SWEIGHTS> 3\n 1 1 1\n<STREAM> 1",
       "Error: mixtureNum=33 exceeds MAX_MIXTURE_NUM=32" IN_BAD_MAC, ""},
      {"<SWEIGHTS> 3\n 1.0 1.0 1.0\n<STREAM> 1", "<NUMMIXES> 0 1 1\n<SWEIGHTS> 3\n 1 1 1\n<STREAM> 1",
       "Error: mixtureNum=0 is below 1" IN_BAD_MAC, ""},
      {"<SWEIGHTS>", "<WEIGHTS>",
       "ERROR: fail to read <NUMMIXES> or <SWEIGHTS> at modelId = 0, stateId = 2" IN_BAD_MAC, ""},
      {"<STREAM> 1", "<STREEM> 1", "str1=<STREEM>, temp=1, Cannot find \"<STREAM>\"" IN_BAD_MAC,
       "modelId=0 (x), stateId=2\n"},
      {"<MEAN>", "<MEEN>", "Error: Cannot find \"<MEAN>\"" IN_BAD_MAC, ""},
      {"<MEAN> 13", "<MEAN> 12", "Error: MAX_PARAM_NUM = 13 != 12!" IN_BAD_MAC, ""},
      {"<VARIANCE> 13", "<VARIANCE> 14", "Error: MAX_PARAM_NUM = 13 != 14!" IN_BAD_MAC, ""},
      {"<VARIANCE>", "<VARIANCES>", "Cannot find \"<VARIANCE>\"" IN_BAD_MAC, ""},
      {"<VARIANCE> 13", "<VARIANCES> 12", "Error: MAX_PARAM_NUM = 13 != 12!" IN_BAD_MAC, ""},
      {"<VARIANCE> 13", "<VARIANCES> 13", "Cannot find \"<VARIANCE>\"" IN_BAD_MAC, ""},
      {"<VARIANCE> 13", "<VARIANCE> x", "Error: .*: the <VARIANCE> size must be an integer, found \"x\" .*", ""},
      {"<TRANSP>", "<TRANS>", "Error: Cannot find \"<TRANSP>\"" IN_BAD_MAC, ""},
      {"<ENDHMM>", "<END>", "Error: Not reading <ENDHMM>, modelId=0" IN_BAD_MAC, ""},
      {"<STREAMINFO> 3", "<STREAMINFO> 4", "Error: streamNum=4 of .* is outside 1..MAX_STREAM_NUM=3 .*", ""},
      {"<STREAMINFO> 3", "<STREAMINFO> 0", "Error: streamNum=0 of .* is outside 1..MAX_STREAM_NUM=3 .*", ""},
      {"3 13 13 13", "3 13 14 13", "Error: streamWidth=14 of .* is outside 1..MAX_PARAM_NUM=13 .*", ""},
      {"<NUMSTATES> 5", "<NUMSTATES> 6", "Error: stateNum=6 of model x is outside 3..MAX_STATE_NUM\\+2=5 .*", ""},
      {"<NUMSTATES> 5", "<NUMSTATES> 2", "Error: stateNum=2 of model x is outside 3..MAX_STATE_NUM\\+2=5 .*", ""},
      {"\"x\"", "\"" + std::string(50, 'n') + "\"", "Error: model name \"n+\" has 50 bytes, MAX_MODEL_NAME_LEN=50 allows 49 .*",
       ""},
      {"<VECSIZE>", "<VECSIZE> " + std::string(990, 'h'),
       "Error: header of .* has 10[0-9][0-9] bytes, MAX_HEADER_LEN=1000 allows 999 .*", ""},
      {"\"x\"", "x", "Error: .* line 4: the model name must be in double quotes .*", ""},
      {"\"x\"", "\"x", "Error: .* the model name has no closing double quote .*", ""},
      {"<GCONST> ", "<GCONST> nan ", "Error: .*: gconst must be a finite number, found \"nan\" \\(line [0-9]+ of macro\\)",
       ""},
      {"<MEAN> 13\n 0", "<MEAN> 13\n 0x", "Error: .*: mean must be a finite number, found \"0x\" .*", ""},
      {"<GCONST> ", "<GCONST> 1e-9999999999 ",
       "Error: .*bad.mac\" line [0-9]+: gconst has an exponent out of range, found \"1e-9999999999\" .*", ""},
      {"<MEAN> 13\n 0", "<MEAN> 13\n 2.5E+401",
       "Error: .*bad.mac\" line [0-9]+: mean has an exponent out of range, found \"2.5E\\+401\" .*", ""},
      {"<MEAN> 13\n 0", "<MEAN> 13\n 1e99999999999999999999",
       "Error: .*: mean has an exponent out of range, found \"1e99999999999999999999\" .*", ""},
      {"<NUMSTATES> 5", "<NUMSTATES> 5.0", "Error: .*: stateNum must be an integer, found \"5.0\" .*", ""},
      {"<ENDHMM>\n", "<ENDHMM>\njunk\n", "Error: .*: expected \"~h\" of model 1, found \"junk\" .*", ""},
      {"~h", "~hmm", "Error: .*: expected \"~h\" of model 0, found \"~hmm\" .*", ""},
  };
  // A text of the single model "x", from which every bad text is made.
  const std::string good = test::modelSetText({"x"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.replace.substr(0, 40));
    std::string text = good;
    // An assertion here means a case's find string no longer occurs in the fixture text, not that
    // the reader failed.
    size_t at = text.find(c.find);
    ASSERT_NE(at, std::string::npos);
    text.replace(at, strlen(c.find), c.replace);
    const std::string path = m_dir.write("bad.mac", text);
    macroClass set;
    // Stdout is captured around the read so the printed column can be compared exactly, including
    // when it must be empty.
    testing::internal::CaptureStdout();
    std::string message = expectFatal([&] { set.macroRead(path, true); });
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed);
    EXPECT_THAT(message, MatchesRegex(c.message));
    // A read that fails leaves the set with no models at all, not with the models read before the
    // fault.
    EXPECT_EQ(set.MMF().modelNum, 0);
  }
}

// A name given twice would leave one of the two models unreachable by name; both the set in
// order and one out of order are refused. The messages name the file and the line.
TEST_F(MacroClassTest, RejectsModelNamesGivenTwiceAndNamesTheLineOfEachFault) {
  // Duplicates next to each other in a sorted set: the message names the line of the second
  // definition.
  const std::string inOrder = test::modelSetText({"a", "b", "b"});
  macroClass set;
  EXPECT_THAT(expectFatal([&] { set.macroRead(m_dir.write("twice.mac", inOrder), true); }),
              MatchesRegex("Error: model \"b\" is defined twice in \".*twice.mac\" line [0-9]+ \\(line [0-9]+ of macro\\)"));
  EXPECT_EQ(set.MMF().modelNum, 0);
  // With "b" out of order the message names only the file, as the regex without a "line" part
  // requires.
  const std::string outOfOrder = test::modelSetText({"b", "a", "b"});
  EXPECT_THAT(expectFatal([&] { set.macroRead(m_dir.write("twice.mac", outOfOrder), true); }),
              MatchesRegex("Error: model \"b\" is defined twice in \".*twice.mac\" \\(line [0-9]+ of macro\\)"));

  // The line of the fault itself: the second model's "<BEGINHMM>", misspelt.
  std::string text = test::modelSetText({"a", "b"});
  // The search starts at the name "b", so the replaced <BEGINHMM> is the second model's and not
  // the first's.
  const size_t second = text.find("<BEGINHMM>", text.find("\"b\""));
  text.replace(second, strlen("<BEGINHMM>"), "<BEGIN>");
  // Line numbers are 1-based: one plus the count of newlines before the fault's offset, the same
  // count as lineOf.
  const int line = 1 + static_cast<int>(std::count(text.begin(), text.begin() + static_cast<long>(second), '\n'));
  EXPECT_THAT(expectFatal([&] { set.macroRead(m_dir.write("bad.mac", text), true); }),
              testing::HasSubstr(strFormat("Cannot find \"<BEGINHMM>\" in \"%s\" line %d (line",
                                           m_dir.file("bad.mac").c_str(), line)));
}

// ---- Texts parsed in parts on several threads --------------------------------------------

// Names "m00".."m<n-1>", in name order.
strVec manyNames(int n) {
  // "%02d" keeps names of fewer than 100 models sorting in index order, so the list is already in
  // name order.
  strVec names;
  for (int k = 0; k < n; k++) names.push_back(strFormat("m%02d", k));
  return names;
}

// 1-based line of a byte offset in the text, as the reader's messages number lines.
int lineOf(const std::string& text, size_t offset) {
  return 1 + static_cast<int>(std::count(text.begin(), text.begin() + static_cast<long>(offset), '\n'));
}

// Texts split in parts of a model or two, as many as there are threads, so that two parts
// meet between any two models on some machine or other.
class MacroClassPartsTest : public MacroClassTest {
 protected:
  // A part size of one byte makes the reader split the text as finely as it can, so parts meet
  // between models on any thread count.
  MacroClassPartsTest() { macroClass::textPartBytesSet(1); }
  // Restores the default part size so later tests in the process read with it.
  ~MacroClassPartsTest() override { macroClass::textPartBytesSet(macroClass::TEXT_PART_BYTES); }
  // Twenty-four models, enough that several parts are made on machines with many threads.
  static constexpr int MODELS = 24;
};

// The models read are those of the whole text, in name order or not, and a name that holds a
// line like a model's first is still one name; a text of the size that is split by default too.
TEST_F(MacroClassPartsTest, ReadsATextInPartsAsItReadsItWhole) {
  strVec inOrder = manyNames(MODELS);
  strVec reversed(inOrder.rbegin(), inOrder.rend());
  strVec swapped = inOrder;
  // Swaps each neighbouring pair, so the text is out of order at every second model.
  for (int k = 0; k + 1 < MODELS; k += 2) std::swap(swapped[k], swapped[k + 1]);
  strVec lineInName = inOrder;
  // These names hold a newline followed by lines that look like a model's start, which a part
  // boundary must not take for a new model.
  lineInName[MODELS / 2] += "\n~h n\n<BEGINHMM>";
  lineInName[MODELS / 4] += "\n~h x";
  lineInName[MODELS - 1] += "\n~h";
  // With only the caller's thread the text is read in one piece, so the part count is checked only
  // when the shared pool has more threads.
  const bool split = workerPool::shared().threadNum() > 1;
  // The text of names read from file: the models of names, read in parts when inParts.
  auto expectRead = [&](const std::string& file, const strVec& names, bool inParts) {
    macroClass fromText, fromFill;
    fromText.macroRead(file, true);
    // lineInName passes inParts false, so its read must match whether or not it was split.
    if (split && inParts) {
      // More than one part must have been read for the split texts, which shows the parallel path
      // was taken.
      EXPECT_GT(macroClass::textPartsRead(), 1u);
    }
    test::modelSetPrepare(fromFill, names);
    expectSameModels(fromText, fromFill);
  };
  for (strVec* names : {&inOrder, &reversed, &swapped, &lineInName}) {
    SCOPED_TRACE(names->front() + " .. " + names->back());
    expectRead(test::writeModelSet(m_dir, "parts.mac", *names), *names, names != &lineInName);
  }

  // As a Windows tool writes it: a byte-order mark and "\r\n" line ends.
  std::string windows = "\xef\xbb\xbf";
  // Every "\n" becomes "\r\n", after the byte-order mark, as the existing comment describes.
  for (char c : test::modelSetText(inOrder)) windows += c == '\n' ? std::string("\r\n") : std::string(1, c);
  expectRead(m_dir.write("windows.mac", windows), inOrder, true);

  // Back to the default size for the large text, so the default splitting, not the one-byte one,
  // is exercised.
  macroClass::textPartBytesSet(macroClass::TEXT_PART_BYTES);
  strVec large;
  // 2600 names padded with "%04d", so they stay in name order.
  for (int k = 0; k < 2600; k++) large.push_back(strFormat("m%04d", k));
  const std::string text = test::modelSetText(large);
  // Asserted so the text is long enough to be split even at the default part size.
  ASSERT_GT(text.size(), 2 * macroClass::TEXT_PART_BYTES);
  expectRead(m_dir.write("large.mac", text), large, true);
}

// A fault of a text read in parts is reported as a parse of the whole text reports it: the
// first one, at its line, printed and logged once; a name given twice, within a part or where
// two meet.
TEST_F(MacroClassPartsTest, AFaultIsReportedAsTheWholeParseReportsIt) {
  // Each case breaks one or two models of a 24-model text and checks that the error is reported as
  // a whole-text read reports it.
  const strVec names = manyNames(MODELS);
  const std::string good = test::modelSetText(names);
  // Offset of model k's "~h" line, from which each case's find is searched so that only that model
  // is broken.
  auto modelAt = [&](const std::string& text, int k) { return text.find("~h \"" + names[k] + "\""); };
  struct Case {
    // With two models broken, the index listed last is the one earlier in the text, and its fault
    // is the one that must be reported.
    std::vector<int> models;  // the models whose first find is replaced, the first fault last
    const char* find;
    const char* replace;
    const char* message;      // with the model's index
    const char* printed;      // before the message, with the model's index and name
  };
  std::vector<Case> cases;
  // Every model in turn gets each fault, so the fault falls at the start, middle or end of some
  // part.
  for (int k = 0; k < MODELS; k++) {
    cases.push_back({{k}, "<BEGINHMM>", "<BEGIN>", "modelId=%d, str1=<BEGIN>, Cannot find \"<BEGINHMM>\"", ""});
    cases.push_back({{k}, "<ENDHMM>", "<END>", "Error: Not reading <ENDHMM>, modelId=%d", ""});
  }
  // Models 22 and 1 are both broken; model 1 comes first in the text, so its fault must win even
  // if the part holding model 22 fails first.
  cases.push_back({{MODELS - 2, 1}, "<BEGINHMM>", "<BEGIN>", "modelId=%d, str1=<BEGIN>, Cannot find \"<BEGINHMM>\"", ""});
  cases.push_back({{MODELS / 2}, "<STREAM> 1", "<STREEM> 1", "str1=<STREEM>, temp=1, Cannot find \"<STREAM>\"",
                   "modelId=%d (%s), stateId=2\n"});
  // A scratch "temp" directory, so each fatal error saves its log there and prints "Saved error
  // log".
  scratchDir logs;
  envScope temp("temp", logs.path().c_str());
  for (const Case& c : cases) {
    SCOPED_TRACE(strFormat("%s in model %d", c.replace, c.models.back()));
    std::string text = good;
    for (int k : c.models) {
      // The search from model k's "~h" line replaces only that model's first occurrence of find.
      const size_t at = text.find(c.find, modelAt(text, k));
      text.replace(at, strlen(c.find), c.replace);
    }
    const int k = c.models.back();
    // Offset of the fault in the changed text, from which the expected line number is taken.
    const size_t fault = text.find(c.replace, modelAt(text, k));
    const std::string path = m_dir.write("bad.mac", text);
    macroClass set;
    // Caught here: expectFatal turns the log off.
    std::string message;
    testing::internal::CaptureStdout();
    try {
      set.macroRead(path, true);
      ADD_FAILURE() << "read without a fault";
    } catch (char* raised) {
      // The fatal error arrives as a char* holding its message.
      message = raised;
    }
    const std::string printed = testing::internal::GetCapturedStdout();
    // Everything is pinned but the source line after "(line ", which is copied from the actual
    // message.
    EXPECT_EQ(message, strFormat(c.message, k) + strFormat(" in \"%s\" line %d (line ", path.c_str(),
                                                          lineOf(text, fault)) +
                           message.substr(message.rfind("(line ") + 6));
    // The printed text must begin with the case's own line, if any, then the "Saved error log"
    // notice.
    const std::string said = strFormat(c.printed, k, names[static_cast<size_t>(k)].c_str()) + "\nSaved error log";
    EXPECT_EQ(printed.substr(0, said.size()), said);
    // The notice must not appear again: even when several parts fail, the log is saved once.
    EXPECT_EQ(printed.find("Saved error log", said.size()), std::string::npos) << printed;
    EXPECT_EQ(set.MMF().modelNum, 0);
  }

  // Text before the first model, and a name given twice far apart where the only two models
  // out of order are in one part or in two.
  {
    // A line of junk before the first model must be reported as what was found where model 0's
    // "~h" was expected.
    std::string text = good;
    text.insert(modelAt(text, 0), "junk\n");
    EXPECT_THAT(expectFatal([&] { macroClass().macroRead(m_dir.write("junk.mac", text), true); }),
                testing::HasSubstr("expected \"~h\" of model 0, found \"junk\""));
  }
  // Model k takes the name "m00", so the duplicate is far from the first model; starting at 2
  // keeps every one of these texts out of name order.
  for (int k = 2; k < MODELS; k++) {
    strVec apart = names;
    apart[static_cast<size_t>(k)] = names[0];
    const std::string path = test::writeModelSet(m_dir, "apart.mac", apart);
    // Out of order, the message names the file but no line of it, as the regex requires.
    EXPECT_THAT(expectFatal([&] { macroClass().macroRead(path, true); }),
                MatchesRegex(strFormat("Error: model \"m00\" is defined twice in \"%s\" \\(line [0-9]+ of macro\\)",
                                       path.c_str())))
        << k;
  }
  // Model k takes model k-1's name, so the text stays in order and the duplicate lies within a
  // part or where two parts meet.
  for (int k = 1; k < MODELS; k++) {
    strVec twice = names;
    twice[static_cast<size_t>(k)] = twice[static_cast<size_t>(k) - 1];
    const std::string text = test::modelSetText(twice);
    const std::string line = "~h \"" + twice[static_cast<size_t>(k)] + "\"";
    // The second occurrence is searched from just past the first, so the expected line is that of
    // the repeated definition.
    const size_t second = text.find(line, text.find(line) + 1);
    const std::string path = m_dir.write("twice.mac", text);
    macroClass set;
    EXPECT_THAT(expectFatal([&] { set.macroRead(path, true); }),
                testing::HasSubstr(strFormat("Error: model \"%s\" is defined twice in \"%s\" line %d (line ",
                                             twice[static_cast<size_t>(k)].c_str(), path.c_str(), lineOf(text, second))))
        << k;
  }
}

// Every prefix of the text shorter than its last <ENDHMM>, the empty file included, must fail with
// a message naming the file.
TEST_F(MacroClassTest, RejectsEveryTruncationOfTheText) {
  const std::string good = test::modelSetText({"x"});
  const size_t complete = good.rfind("<ENDHMM>") + strlen("<ENDHMM>");
  for (size_t n = 0; n < complete; n++) {
    const std::string path = m_dir.write("cut.mac", good.substr(0, n));
    macroClass set;
    std::string message = expectFatal([&] { set.macroRead(path, true); });
    ASSERT_THAT(message, testing::HasSubstr("cut.mac\"")) << "cut at " << n;
  }
  // A text with only the header before the first "~h" must fail because it holds no model.
  const std::string headerOnly = m_dir.write("empty.mac", good.substr(0, good.find("~h")));
  macroClass set;
  EXPECT_THAT(expectFatal([&] { set.macroRead(headerOnly, true); }),
              MatchesRegex("Error: \".*empty.mac\" holds no model \\(line [0-9]+ of macro\\)"));
}

// The reader is chosen by the extension: "mac" or "MAC" for text and "macb" or "MACB" for the
// image; mixed case and any other name are refused.
TEST_F(MacroClassTest, ChoosesTheReaderByExtension) {
  macroClass source;
  test::modelSetFill(source, {"m"});
  const std::string text = test::modelSetText({"m"});
  struct Case {
    const char* name;
    bool image;
    bool accepted;
  };
  const Case cases[] = {
      {"set.mac", false, true},  {"set.MAC", false, true},  {"set.macb", true, true},
      {"set.MACB", true, true},  {"set.Mac", false, false}, {"set.Macb", true, false},
      {"set.txt", false, false}, {"set", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = m_dir.file(c.name);
    // Whether an image or a text is written only decides the file's content; a refused name fails
    // on its extension before its content matters.
    if (c.image)
      source.macbWrite(path);
    else
      m_dir.write(c.name, text);
    macroClass set;
    if (c.accepted) {
      set.macroRead(path, false);
      EXPECT_EQ(set.MMF().modelNum, 1);
    } else {
      const std::string message = expectFatal([&] { set.macroRead(path, false); });
      // The message must start with this prefix naming the path; the remainder is matched
      // separately.
      const std::string prefix = "Error in reading \"" + path + "\": ";
      EXPECT_EQ(message.substr(0, prefix.size()), prefix);
      EXPECT_THAT(message.substr(prefix.size()),
                  MatchesRegex("The only allowed extension are \"mac\" and \"macb\" \\(line [0-9]+ of macro\\) \n"));
    }
  }
}

// A file that cannot be opened is fatal, with the system's reason and the utility source tag.
TEST_F(MacroClassTest, MissingFileIsFatal) {
  macroClass set;
  EXPECT_THAT(expectFatal([&] { set.macroRead(m_dir.file("none.mac"), true); }),
              MatchesRegex("Cannot open file .*none.mac: No such file or directory \\(line [0-9]+ of utility\\)"));
}

// ---- Lookup, substitution, count file ----------------------------------------------------

TEST_F(MacroClassTest, FindsOrSubstitutesModels) {
  // Six models given out of order, sorted by the prepare, so the indexes below are those of the
  // sorted list in the comment.
  macroClass set;
  test::modelSetPrepare(set, {"y-b+sil", "x-a+c", "sp", "x-a+b", "y-b+a", "sil"});
  // Sorted: sil sp x-a+b x-a+c y-b+a y-b+sil
  struct Case {
    const char* name;
    int index;
    const char* printed;
  };
  // Names in the set give their index without a word; unknown names with a '+' are replaced with a
  // printed warning; which model replaces each is pinned per case; the filler names give -1
  // silently.
  const Case cases[] = {
      {"sil", 0, ""},
      {"x-a+c", 3, ""},
      {"y-b+sil", 5, ""},
      {"x-a+q", 2, "Warning of model substitution: x-a+q is replaced by x-a+b\n"},
      {"y-b+q", 5, "Warning of model substitution: y-b+q is replaced by y-b+sil\n"},
      {"z-q+r", 0, "Warning of model substitution: z-q+r is replaced by sil\n"},
      {"x-a+", 2, "Warning of model substitution: x-a+ is replaced by x-a+b\n"},
      {"filler", -1, ""},
      {"fillerC", -1, ""},
      {"fillerV", -1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::internal::CaptureStdout();
    EXPECT_EQ(set.findModelIndex(c.name), c.index);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed);
  }
  // A name with no '+' that is neither in the set nor a filler name is fatal.
  EXPECT_THAT(expectFatal([&] { set.findModelIndex("abc"); }),
              MatchesRegex("Error in macroClass::findSubstituteModel\\(\\): Cannot find '\\+' sign, modelStr=abc "
                           "\\(line [0-9]+ of macro\\) \n"));
}

// With no "sil" or "sp" in the set they give -1 and print nothing, and an empty set gives -1 even
// for "a", which has no '+'.
TEST_F(MacroClassTest, SilenceMissingFromSetAndEmptySetGiveMinusOne) {
  macroClass set;
  test::modelSetPrepare(set, {"a+b"});
  testing::internal::CaptureStdout();
  EXPECT_EQ(set.findModelIndex("sil"), -1);
  EXPECT_EQ(set.findModelIndex("sp"), -1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  macroClass empty;
  EXPECT_EQ(empty.findModelIndex("a+b"), -1);
  EXPECT_EQ(empty.findModelIndex("a"), -1);
}

TEST_F(MacroClassTest, ModelCountFileSetsLogCountsAndWarnsOnMismatch) {
  macroClass set;
  test::modelSetPrepare(set, {"c", "a", "b"});
  // The counts go by position: after the comment and the blank line, "a 10" counts model a, "z 20"
  // counts model b, "c 1" counts model c.
  const std::string path = m_dir.write("count.txt", "% counts\na\t10\n\nz\t20\nc\t1\n");
  testing::internal::CaptureStdout();
  set.modelCountRead(path);
  // The name on a count line not matching its model only warns; the count is still used.
  EXPECT_THAT(testing::internal::GetCapturedStdout(),
              MatchesRegex("Warning: Mismatched model count file " + path + "! \\(line [0-9]+ of macro\\)\n"));
  EXPECT_FLOAT_EQ(set.MMF().model[0].logCount, logf(10));
  EXPECT_FLOAT_EQ(set.MMF().model[1].logCount, logf(20)) << "applied despite the other name";
  // logf(1) is 0, so model c's count of 1 leaves a logCount of 0.
  EXPECT_EQ(set.MMF().model[2].logCount, 0.0f);

  testing::internal::CaptureStdout();
  // An empty path means no count file: nothing is printed and every logCount is set back to 0,
  // undoing the counts read above.
  set.modelCountRead("");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "no count file set";
  for (const hmmModel& model : set.MMF().model) EXPECT_EQ(model.logCount, 0.0f);
}

// Count files as training tools write them: models never seen get 0 (or no line at all), and
// a file made for a larger set still counts the models it has lines for.
TEST_F(MacroClassTest, ModelCountFileOfZeroCountsShortOrLongReadsWhatItHolds) {
  // Counts of 0 or below give a logCount of 0, lines missing at the end leave their models at 0, a
  // byte-order mark is skipped, and extra lines are dropped with a warning.
  struct Case {
    const char* text;
    std::vector<float> logCounts;  // of a, b, c
    const char* warning;           // regular expression of the printed text
  } cases[] = {
      {"a\t4\nb\t0\nc\t-2\n", {logf(4), 0, 0}, ""},
      {"a\t4\nb\t0\n", {logf(4), 0, 0}, ""},
      {"a\t4\n", {logf(4), 0, 0}, ""},
      {"% nothing counted\n", {0, 0, 0}, ""},
      {"\xEF\xBB\xBF" "a\t4\nb\t5\nc\t6\n", {logf(4), logf(5), logf(6)}, ""},
      {"a\t4\nb\t5\nc\t6\n% more\nd\t7\ne\t8\n", {logf(4), logf(5), logf(6)},
       "Warning: model count file .*count.txt has 5 lines for 3 models; line 5 and the lines after it are "
       "ignored\n"},
      {"a\t99999999999\nb\t+3\nc\t 6 \n", {logf(99999999999.0f), logf(3), logf(6)}, ""},
  };
  macroClass set;
  // Sorted to a, b, c, the order the logCounts column uses.
  test::modelSetPrepare(set, {"c", "a", "b"});
  for (const Case& c : cases) {
    const std::string path = m_dir.write("count.txt", c.text);
    testing::internal::CaptureStdout();
    set.modelCountRead(path);
    EXPECT_THAT(testing::internal::GetCapturedStdout(), MatchesRegex(c.warning)) << c.text;
    for (size_t i = 0; i < 3; i++) EXPECT_FLOAT_EQ(set.MMF().model[i].logCount, c.logCounts[i]) << c.text << i;
  }
}

TEST_F(MacroClassTest, ModelCountFileThatCannotBeOpenedIsNamedInAWarning) {
  macroClass set;
  test::modelSetPrepare(set, {"a", "b"});
  // A missing file and a directory both only warn and leave every count at 0.
  for (const std::string& path : {m_dir.file("missing.cnt"), m_dir.path()}) {
    testing::internal::CaptureStdout();
    set.modelCountRead(path);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Warning: cannot open the model count file " + path + "; no model counts are used\n");
    for (const hmmModel& model : set.MMF().model) EXPECT_EQ(model.logCount, 0.0f);
  }
}

TEST_F(MacroClassTest, RejectsCountFileLinesThatHoldNoCount) {
  macroClass set;
  test::modelSetPrepare(set, {"a", "b"});
  // The second line separates name and count with a space, not a TAB, which is fatal.
  const std::string noCount = m_dir.write("nocount.txt", "a\t1\nb 2\n");
  EXPECT_THAT(expectFatal([&] { set.modelCountRead(noCount); }),
              MatchesRegex("Error: line 2 of model count file .* has no TAB-separated count .*"));
  for (const char* count : {"abc", "12x", "", "1.5", "1e3", "-", "0x10", "nan"}) {
    const std::string bad = m_dir.write("bad.txt", std::string("a\t1\n% the second\nb\t") + count + "\n");
    EXPECT_THAT(expectFatal([&] { set.modelCountRead(bad); }),
                MatchesRegex("Error: line 3 of model count file " + bad + " has the count \"" + count +
                             "\", not a whole number \\(line [0-9]+ of macro\\)"))
        << count;
  }
}

TEST_F(MacroClassTest, GetModelNamesListsArrayOrder) {
  macroClass set;
  test::modelSetPrepare(set, {"b", "a"});
  strVec names = {"stale"};
  // The names are written over the stale content, in array order, which after the prepare is name
  // order.
  set.getModelNames(names);
  EXPECT_EQ(names, (strVec{"a", "b"}));
}

// ---- Sorting, preparation, appending -----------------------------------------------------

TEST_F(MacroClassTest, SortsByUnsignedBytesWithinTheRange) {
  macroClass set;
  test::modelSetFill(set, {"z", "\xa4\x40", "b", "a", "B"});
  // Only indexes 1 to 3 are sorted; "z" and "B" outside the range stay put, and the high byte of
  // "\xa4\x40" is compared unsigned, so it sorts after the plain letters.
  set.sortModels(1, 3);
  strVec names;
  set.getModelNames(names);
  EXPECT_EQ(names, (strVec{"z", "a", "b", "\xa4\x40", "B"}));
  // A full sort puts "B" before the lower-case letters and again the high-byte name last.
  set.sortModels(0, set.MMF().modelNum - 1);
  set.getModelNames(names);
  EXPECT_EQ(names, (strVec{"B", "a", "b", "z", "\xa4\x40"}));
  // Index 3 now holds "z", filled first, so its mean must still be the one the fixture gave model
  // 0: the sort moves whole records.
  EXPECT_EQ(set.MMF().model[3].state[0].stream[0].mixture[0].mean[0], test::fixtureMean(0, 0))
      << "whole records move";
}

TEST_F(MacroClassTest, PreparingTwiceIsFatal) {
  macroClass set;
  test::modelSetFill(set, {"a"});
  // After the first prepare the entry row's zero transition is LZERO, which the second prepare
  // sees as a negative probability.
  set.prepareModels();
  EXPECT_THAT(expectFatal([&] { set.prepareModels(); }),
              MatchesRegex("Error: transProb\\[0\\]\\[0\\]=-1e\\+10 < 0 in model a: set already prepared\\? .*"));
}

TEST_F(MacroClassTest, NegativeWeightOfPreparedImageIsFatal) {
  macroClass set;
  test::modelSetFill(set, {"a"});
  // State 3, stream 3 of the message below: state[1] and stream[2] counted from the first emitting
  // state and from 1.
  set.MMFEdit().model[0].state[1].stream[2].mixture[0].mixtureWeight = 0.5f;
  // Preparing turns the weight 0.5 into logf(0.5), about -0.693147, and the image then stores that
  // value.
  set.prepareModels();
  const std::string path = m_dir.file("prepared.macb");
  set.macbWrite(path);
  macroClass again;
  // A prepared read of that image sees the negative weight and refuses it as a set already
  // prepared.
  EXPECT_THAT(expectFatal([&] { again.macroRead(path, true); }),
              MatchesRegex("Error: mixtureWeight=-0.693147 < 0 in model a, state 3, stream 3, mixture 1: set "
                           "already prepared\\? \\(line [0-9]+ of macro\\)"));
}

// Declared here for the append test; defined with the image tests below.
void twoMixtureSet(macroClass& set);

TEST_F(MacroClassTest, AppendCopiesAndResortsWithoutPreparing) {
  macroClass set, other;
  test::modelSetFill(set, {"m", "c"});
  test::modelSetFill(other, {"k", "a"});
  testing::internal::CaptureStdout();
  // Appending prints both counts and the new total, then leaves the union in name order.
  set.macroAppend(other);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "MMF.modelNum=2, mac2.MMF.modelNum=2, new=4\n");
  strVec names;
  set.getModelNames(names);
  EXPECT_EQ(names, (strVec{"a", "c", "k", "m"}));
  EXPECT_EQ(set.MMF().modelNum, 4);
  // The weight stays the raw 1.0 the fill gave, not logf(1) = 0, so appending does not prepare.
  EXPECT_EQ(set.MMF().model[0].state[0].stream[0].mixture[0].mixtureWeight, 1.0f);
  EXPECT_EQ(other.MMF().modelNum, 2);

  macroClass empty;
  testing::internal::CaptureStdout();
  // The printed counts are captured and discarded; only the stream layout taken over is checked.
  empty.macroAppend(other);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(empty.MMF().streamNum, 3) << "an empty set takes the stream layout";
  EXPECT_EQ(empty.MMF().streamWidth[2], 13);

  macroClass freed;
  twoMixtureSet(freed);  // one stream
  // After macroFree the one-stream set counts as empty and takes the other set's three-stream
  // layout.
  freed.macroFree();
  testing::internal::CaptureStdout();
  freed.macroAppend(other);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "MMF.modelNum=0, mac2.MMF.modelNum=2, new=2\n");
  EXPECT_EQ(freed.MMF().streamNum, 3) << "a freed set is empty too";
  EXPECT_EQ(freed.MMF().streamWidth[1], 13);

  macroClass narrow;
  test::modelSetFill(narrow, {"n"});
  // One stream narrower than the set's is enough to be refused as another layout.
  narrow.MMFEdit().streamWidth[1] = 12;
  testing::internal::CaptureStdout();
  EXPECT_THAT(expectFatal([&] { set.macroAppend(narrow); }),
              MatchesRegex("Error: cannot append a set of another stream layout .*"));
  // Stdout captured before the fatal call is released here so later tests see their own output.
  testing::internal::GetCapturedStdout();
}

// ---- The "macb" image ----------------------------------------------------------------------

// Two five-state models, one stream of two mixtures per state, distinct values everywhere.
void twoMixtureSet(macroClass& set) {
  // Clears the set first, so whatever it held before, only the two models below remain.
  set.macroFree();
  hmmSet& mmf = set.MMFEdit();
  mmf.streamNum = 1;
  mmf.streamWidth[0] = 13;
  mmf.header = "<VECSIZE> 13<MFCC>";
  mmf.model.resize(2);
  mmf.modelNum = 2;
  // Every value is the previous plus 0.25: the first mean is 0.5 and its first variance 0.75, and
  // all 374 values, up to 93.75, are exact in float and distinct.
  float v = 0.25f;
  for (size_t i = 0; i < 2; i++) {
    hmmModel& model = mmf.model[i];
    // Named "b" then "a", out of order, so a sort visibly moves them.
    model.str = i == 0 ? "b" : "a";
    model.stateNum = 5;
    // logCount is set but the image does not carry it, which the round-trip test checks.
    model.logCount = 3.0f;
    for (int k = 0; k < 3; k++) {
      model.state[k].streamWeight[0] = 1.0f;
      hmmStream& stream = model.state[k].stream[0];
      stream.mixtureNum = 2;
      for (int m = 0; m < 2; m++) {
        stream.mixture[m].mixtureWeight = m == 0 ? 0.25f : 0.75f;
        for (int d = 0; d < 13; d++) {
          stream.mixture[m].mean[d] = (v += 0.25f);
          stream.mixture[m].variance[d] = (v += 0.25f);
        }
        stream.mixture[m].gconst = (v += 0.25f);
      }
    }
    for (int r = 0; r < 5; r++)
      for (int c = 0; c < 5; c++) model.transProb[r][c] = (v += 0.25f);
  }
}

// The image of twoMixtureSet, as written to a file.
std::string twoMixtureImage(const scratchDir& dir) {
  macroClass set;
  twoMixtureSet(set);
  // The set is written to a real file and read back, so callers patch the same bytes a file read
  // would see.
  const std::string path = dir.file("set.macb");
  set.macbWrite(path);
  return readFile(path);
}

// The bytes with the little-endian 32-bit field at offset replaced.
std::string patched32(std::string bytes, size_t offset, uint32_t bits) {
  // Writes the four bytes low first whatever the host's order; 33 becomes 0x21 followed by three
  // zero bytes.
  for (int b = 0; b < 4; b++) bytes[offset + b] = static_cast<char>((bits >> (8 * b)) & 0xff);
  return bytes;
}

TEST_F(MacroClassTest, ImageRoundTripKeepsEveryValueAndHasThePinnedSize) {
  macroClass set;
  twoMixtureSet(set);
  const std::string path = m_dir.file("set.macb");
  set.macbWrite(path);
  const std::string bytes = readFile(path);
  // 1712 bytes: a 12-byte head, then per model a 50-byte name, a 4-byte stateNum, three states of
  // 232 bytes (stream weight, mixtureNum, two mixtures of 112) and 100 bytes of transitions, 850
  // in all, twice.
  ASSERT_EQ(bytes.size(), 1712u);
  EXPECT_EQ(bytes.substr(0, 12), std::string("\x02\0\0\0\x01\0\0\0\x0d\0\0\0", 12));
  // The name takes its fixed 50 bytes, padded with NUL.
  EXPECT_EQ(bytes.substr(12, 50), std::string("b") + std::string(49, '\0'));
  EXPECT_EQ(bytes.substr(62, 8), std::string("\x05\0\0\0\0\0\x80\x3f", 8)) << "stateNum 5, weight 1.0f";

  macroClass back;
  back.macroRead(path, false);
  expectSameModels(set, back);
  // An image carries no header text, so reading one gives an empty header.
  EXPECT_EQ(back.MMF().header, "") << "not in the image";
  EXPECT_EQ(back.MMF().model[0].logCount, 0.0f) << "not in the image";
  // A slot past the two mixtures of the image reads as zero weight.
  EXPECT_EQ(back.MMF().model[0].state[0].stream[0].mixture[2].mixtureWeight, 0.0f);

  macroClass fromBuffer;
  // Reading the same bytes from memory must give the same raw models as reading the file.
  fromBuffer.macbReadFromBuffer(bytes.data(), bytes.size());
  expectSameModels(set, fromBuffer);
}

// The mixtures of an image share one block with the set read from it; copies, appended
// models and grown streams hold their own and outlive it.
TEST_F(MacroClassTest, CopiesOfAnImageSetOutliveItAndItsStreamsStillGrow) {
  // The models read from an image share one block of mixtures with that set; the copies must keep
  // their own.
  macroClass set;
  twoMixtureSet(set);
  const std::string path = m_dir.file("set.macb");
  set.macbWrite(path);
  macroClass copy, appended;
  {
    macroClass read;
    read.macroRead(path, false);
    // Both the copy and the appended set are taken while the read set exists; it is destroyed at
    // the end of this block.
    copy = read;
    appended.macroAppend(read);
    hmmStream& stream = read.MMFEdit().model[0].state[0].stream[0];
    // Writing the last of the MAX_MIXTURE_NUM slots of a stream read from the image must work
    // although the image held two mixtures.
    stream.mixture[MAX_MIXTURE_NUM - 1].gconst = 7.0f;
    EXPECT_EQ(stream.mixture[MAX_MIXTURE_NUM - 1].gconst, 7.0f);
    // The slot before it, made on the way, reads as zero.
    EXPECT_EQ(stream.mixture[MAX_MIXTURE_NUM - 2].gconst, 0.0f) << "slots made on the way are zero";
    // The first mixture still holds the value read from the image after the stream has grown.
    EXPECT_EQ(stream.mixture[0].mixtureWeight, set.MMF().model[0].state[0].stream[0].mixture[0].mixtureWeight);
  }
  // Compared after the read set is gone, so the copy cannot rest on its block.
  expectSameModels(set, copy);
  // Appending sorted the models, so the source set is sorted too before the comparison.
  set.sortModels(0, set.MMF().modelNum - 1);  // as appending leaves them
  expectSameModels(set, appended);
}

// An image written raw and read with preparation, from file or buffer, must match the set prepared
// directly.
TEST_F(MacroClassTest, PreparedReadsOfTextImageAndBufferAgree) {
  const strVec names = {"sil", "k+a", "a+sil", "sp"};
  macroClass raw, expected, fromImage, fromBuffer;
  test::modelSetFill(raw, names);
  test::modelSetPrepare(expected, names);
  // The upper-case extension also selects the image reader.
  const std::string path = m_dir.file("set.MACB");
  raw.macbWrite(path);
  fromImage.macroRead(path, true);
  expectSameModels(expected, fromImage);
  const std::string bytes = readFile(path);
  // macroReadFromBuffer gives prepared models here, where macbReadFromBuffer gave raw ones.
  fromBuffer.macroReadFromBuffer(bytes.data(), bytes.size());
  expectSameModels(expected, fromBuffer);
}

TEST_F(MacroClassTest, RejectsEveryTruncatedImage) {
  const std::string bytes = twoMixtureImage(m_dir);
  // Every length short of the whole image, zero included, must be fatal and leave the set empty.
  for (size_t n = 0; n < bytes.size(); n++) {
    macroClass back;
    std::string message = expectFatal([&] { back.macbReadFromBuffer(bytes.data(), n); });
    ASSERT_THAT(message, MatchesRegex("Error: .*")) << "cut at " << n;
    EXPECT_EQ(back.MMF().modelNum, 0);
  }
}

TEST_F(MacroClassTest, RejectsImageWithCountBeyondItsLimitOrTheBytesLeft) {
  const std::string good = twoMixtureImage(m_dir);
  // Patches one little-endian 32-bit field of the good image with a signed value.
  auto patched = [&](size_t offset, int32_t value) { return patched32(good, offset, static_cast<uint32_t>(value)); };
  // Offsets: 0 modelNum, 4 streamNum, 8 width, 12 name, 62 stateNum, 66 weight, 70 mixtureNum.
  struct Case {
    const char* what;
    std::string bytes;
    const char* message;
  };
  // The 50 bytes of the first name all become 'n', so no NUL ends it within its field.
  std::string unterminated = good;
  for (size_t i = 12; i < 62; i++) unterminated[i] = 'n';
  // Counts are checked against the bytes left: 2147483647 models, or 32 mixtures of 112 bytes
  // each, cannot fit, and the message gives the sizes it worked with; a byte past the end is
  // refused at offset 1712.
  const Case cases[] = {
      {"huge modelNum", patched(0, 0x7fffffff), "Error: truncated image .*: 2147483647 models of [0-9]+ bytes .*"},
      {"modelNum beyond the bytes", patched(0, 3), "Error: truncated image .*"},
      {"negative modelNum", patched(0, -1), "Error: modelNum=-1 of .* is negative .*"},
      {"four streams", patched(4, 4), "Error: streamNum=4 of image .* is outside 1..MAX_STREAM_NUM=3 .*"},
      {"wide stream", patched(8, 14), "Error: streamWidth=14 of image .* is outside 1..MAX_PARAM_NUM=13 .*"},
      {"six states", patched(62, 6), "Error: stateNum=6 of model b is outside 3..MAX_STATE_NUM\\+2=5 .*"},
      {"33 mixtures", patched(70, 33),
       "Error: mixtureNum=33 exceeds MAX_MIXTURE_NUM=32 in image \".*bad.macb\", model b, state 2, stream 1 "
       "\\(line [0-9]+ of macro\\)"},
      {"mixtures beyond the bytes", patched(70, 32), "Error: truncated image .*: 32 mixtures of 112 bytes .*"},
      {"negative mixtures", patched(70, -5), "Error: mixtureNum=-5 is below 1 .*"},
      {"name without NUL", unterminated,
       "Error: model name in image .* is not NUL-terminated within MAX_MODEL_NAME_LEN=50 bytes .*"},
      {"trailing byte", good + "x", "Error: image .* has 1 bytes after its end at offset 1712 .*"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string bad = m_dir.write("bad.macb", c.bytes);
    macroClass back;
    EXPECT_THAT(expectFatal([&] { back.macroRead(bad, true); }), MatchesRegex(c.message));
  }
}

// A NaN or infinite value of an image would change the scores without a word: each is refused
// with the image, model, state, stream and mixture it stands in.
TEST_F(MacroClassTest, RefusesNonFiniteImageValuesNamingWhereTheyStand) {
  const std::string good = twoMixtureImage(m_dir);
  // The bit patterns of a float NaN and of positive infinity, written into one field at a time.
  const uint32_t nan = 0x7fc00000u, inf = 0x7f800000u;
  // Offsets: 66 stream weight, 74 weight of mixture 1, 78 its means, 130 its variances, 182
  // its gconst, 186 mixture 2; the transitions close the model at 762.
  struct Case {
    size_t offset;
    uint32_t bits;
    const char* message;
  };
  // Offset 86 is 78 + 8, the third mean of mixture 1; 190 is 186 + 4, past mixture 2's weight to
  // its first mean; 762 is 66 + 3 × 232, past the three states to the first transition.
  const Case cases[] = {
      {66, nan, "streamWeight=nan in image \".*bad.macb\", model b, state 2, stream 1 is"},
      {74, nan, "mixtureWeight=nan in image \".*bad.macb\", model b, state 2, stream 1, mixture 1 is"},
      {86, nan, "mean=nan in image \".*bad.macb\", model b, state 2, stream 1, mixture 1 is"},
      {130, inf, "variance=inf in image \".*bad.macb\", model b, state 2, stream 1, mixture 1 is"},
      {182, inf, "gconst=inf in image \".*bad.macb\", model b, state 2, stream 1, mixture 1 is"},
      {190, nan, "mean=nan in image \".*bad.macb\", model b, state 2, stream 1, mixture 2 is"},
      {762, nan, "transProb=nan in image \".*bad.macb\", model b is"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    const std::string bad = m_dir.write("bad.macb", patched32(good, c.offset, c.bits));
    macroClass back;
    EXPECT_THAT(expectFatal([&] { back.macroRead(bad, true); }),
                MatchesRegex(std::string("Error: ") + c.message + " not a finite number \\(line [0-9]+ of macro\\)"));
    // A refused image leaves the set empty, as a truncated one does.
    EXPECT_EQ(back.MMF().modelNum, 0);
  }
}

// ---- The "mac" text writer ---------------------------------------------------------------

TEST_F(MacroClassTest, TextWriteReadsBackTheSameModels) {
  macroClass set;
  twoMixtureSet(set);
  // Model "a", last state: one mixture of weight 1, so the writer reaches its one-mixture case.
  set.MMFEdit().model[1].state[2].stream[0].mixtureNum = 1;  // the optional <MIXTURE> line case
  set.MMFEdit().model[1].state[2].stream[0].mixture[0].mixtureWeight = 1.0f;
  const std::string path = m_dir.file("set.mac");
  set.macTextWrite(path);
  macroClass back;
  back.macroRead(path, false);
  expectSameModels(set, back);
  // The header written must come back the same.
  EXPECT_EQ(back.MMF().header, set.MMF().header);
}

TEST_F(MacroClassTest, ImageConvertedToTextReadsBack) {
  macroClass set;
  twoMixtureSet(set);
  const std::string image = m_dir.file("set.macb");
  set.macbWrite(image);
  macroClass fromImage;
  fromImage.macroRead(image, false);
  // An image has no header, so the text written from it has an empty header line.
  ASSERT_EQ(fromImage.MMF().header, "");
  const std::string text = m_dir.file("set.mac");
  fromImage.macTextWrite(text);
  // The header line stays empty rather than being dropped, and the model's "~h" follows it.
  const std::string start = "~o\n<STREAMINFO> 1 13\n\n~h \"b\"\n";
  EXPECT_EQ(readFile(text).substr(0, start.size()), start) << "the header line stays empty";
  macroClass back;
  back.macroRead(text, false);
  expectSameModels(set, back);
  EXPECT_EQ(back.MMF().header, "");
}

// A one-state model with one stream of width 2 keeps the pinned texts short.
void tinySet(macroClass& set) {
  // Clears the set first, so the fill leaves only model "t".
  set.macroFree();
  hmmSet& mmf = set.MMFEdit();
  mmf.streamNum = 1;
  mmf.streamWidth[0] = 2;
  mmf.header = "<VECSIZE> 2<USER>";
  mmf.model.resize(1);
  mmf.modelNum = 1;
  hmmModel& model = mmf.model[0];
  model.str = "t";
  model.stateNum = 3;
  model.state[0].streamWeight[0] = 0.5f;
  hmmStream& stream = model.state[0].stream[0];
  stream.mixtureNum = 3;
  // Aggregate order is weight, means, variances, gconst, for a stream of width 2.
  stream.mixture[0] = {0.25f, {1.5f, -2}, {0.5f, 4}, 7};
  // Mixture 2 has zero weight, which the text writer leaves out.
  stream.mixture[1] = {0.0f, {9, 9}, {9, 9}, 9};
  stream.mixture[2] = {0.75f, {3, 0}, {1, 2}, 8};
  model.transProb[0][1] = 1;
  model.transProb[1][1] = 0.5f;
  model.transProb[1][2] = 0.5f;
}

TEST_F(MacroClassTest, TextWriterPinsItsFormatAndLeavesOutZeroWeights) {
  macroClass set;
  tinySet(set);
  const std::string path = m_dir.file("tiny.mac");
  set.macTextWrite(path);
  // Every number is written in "%e" form with six decimals; <NUMMIXES> still says 3, mixture 2 is
  // left out, and mixture 3 keeps its number in its <MIXTURE> line.
  EXPECT_EQ(readFile(path),
            "~o\n<STREAMINFO> 1 2\n<VECSIZE> 2<USER>\n~h \"t\"\n<BEGINHMM>\n<NUMSTATES> 3\n<STATE> 2\n"
            "<NUMMIXES> 3\n<SWEIGHTS> 1\n 1.000000e+00\n"
            "<MIXTURE> 1 2.500000e-01\n<MEAN> 2\n 1.500000e+00 -2.000000e+00\n<VARIANCE> 2\n 5.000000e-01 "
            "4.000000e+00\n<GCONST> 7.000000e+00\n"
            "<MIXTURE> 3 7.500000e-01\n<MEAN> 2\n 3.000000e+00 0.000000e+00\n<VARIANCE> 2\n 1.000000e+00 "
            "2.000000e+00\n<GCONST> 8.000000e+00\n"
            "<TRANSP> 3\n 0.000000e+00 1.000000e+00 0.000000e+00\n 0.000000e+00 5.000000e-01 5.000000e-01\n"
            " 0.000000e+00 0.000000e+00 0.000000e+00\n<ENDHMM>\n");

  // A second stream of width 1 with one mixture, so the writer must add the stream count to
  // <NUMMIXES> and <STREAM> lines.
  hmmSet& mmf = set.MMFEdit();
  mmf.streamNum = 2;
  mmf.streamWidth[1] = 1;
  mmf.model[0].state[0].stream[1].mixtureNum = 1;
  mmf.model[0].state[0].stream[1].mixture[0] = {1, {6}, {2}, 3};
  set.macTextWrite(path);
  // With two streams <NUMMIXES> lists 3 and 1, <SWEIGHTS> holds two values, and stream 1 opens
  // with its <STREAM> line.
  EXPECT_THAT(readFile(path), testing::HasSubstr("<NUMMIXES> 3 1\n<SWEIGHTS> 2\n 1.000000e+00 1.000000e+00\n"
                                                 "<STREAM> 1\n<MIXTURE> 1 2.500000e-01\n"));
  // Stream 2 starts right after stream 1's last mixture, with its one mixture and a width-1 mean.
  EXPECT_THAT(readFile(path), testing::HasSubstr("<GCONST> 8.000000e+00\n<STREAM> 2\n<MIXTURE> 1 1.000000e+00\n"
                                                 "<MEAN> 1\n 6.000000e+00\n"));
}

TEST_F(MacroClassTest, PrintWritesOneModelReadably) {
  macroClass set;
  tinySet(set);
  // One mixture, so the print shows only mixture 0.
  set.MMFEdit().model[0].state[0].stream[0].mixtureNum = 1;
  const std::string path = m_dir.file("model.txt");
  set.print(0, path);
  // Indexes are 0-based, values "%f" with six decimals, each vector followed by a space, and the
  // matrix rows indented by two tabs.
  EXPECT_EQ(readFile(path),
            "\tModel index = 0\n\tMMF.modelNum = 1\n\tMMF.streamNum = 1\n\tMMF.model[0].stateNum = 3\n"
            "\tMMF.model[0].str = t\n\t\tState index = 0\n\t\t\tStream index = 0\n"
            "\t\t\t\tstreamWeight[0] = 0.500000\n\t\t\t\tMixture index = 0\n"
            "\t\t\t\t\tmixtureWeight = 0.250000\n\t\t\t\t\tgconst = 7.000000\n"
            "\t\t\t\t\tmean = 1.500000 -2.000000 \n\t\t\t\t\tvariance = 0.500000 4.000000 \n"
            "\tMMF.model[0].transProb = \n"
            "\t\t0.000000 \t1.000000 \t0.000000 \n\t\t0.000000 \t0.500000 \t0.500000 \n"
            "\t\t0.000000 \t0.000000 \t0.000000 \n");
  // An index past the last model is fatal, naming the valid range.
  EXPECT_THAT(expectFatal([&] { set.print(1, path); }),
              MatchesRegex("Error: model index 1 is outside 0..0 \\(line [0-9]+ of macro\\)"));
}

TEST_F(MacroClassTest, WritersMakeAFullDiskFatalNamingTheFile) {
  macroClass set;
  tinySet(set);
  const std::function<void()> writes[] = {
      [&] { set.macTextWrite("/dev/full"); },
      [&] { set.macbWrite("/dev/full"); },
      [&] { set.print(0, "/dev/full"); },
  };
  // Writing to /dev/full fails with ENOSPC; each writer must turn that into a fatal error naming
  // the file rather than leave a short file unnoticed.
  for (const std::function<void()>& write : writes)
    EXPECT_THAT(expectFatal(write), MatchesRegex("Cannot write file /dev/full: No space left on device \\(line [0-9]+ of utility\\)"));
}

// ---- Ordered export ------------------------------------------------------------------------

class workingDir {
 public:
  // Moves the process into dir for the life of the object, since orderedModelExport reads
  // "ModelNames.txt" by that relative name.
  explicit workingDir(const std::string& dir) {
    // getcwd with a null buffer and size 0 allocates the path, which is freed once copied.
    char* old = getcwd(nullptr, 0);
    m_old = old ? old : ".";
    free(old);
    // A failing chdir is reported as a test failure rather than thrown, so the destructor still
    // runs its own chdir.
    if (chdir(dir.c_str()) != 0) ADD_FAILURE() << "chdir " << dir;
  }
  ~workingDir() {
    // Changing back here keeps later tests from running inside a scratch directory that is about
    // to be removed.
    if (chdir(m_old.c_str()) != 0) ADD_FAILURE() << "chdir back";
  }

 private:
  std::string m_old;
};

// Reads the bytes as 4-byte floats in binaryImage's order until fewer than four remain; trailing
// bytes are ignored.
std::vector<float> floatsOf(const std::string& bytes) {
  binaryImage image("floats", bytes.data(), bytes.size());
  std::vector<float> values;
  while (image.bytesLeft() >= 4) values.push_back(image.getFloat());
  return values;
}

TEST_F(MacroClassTest, OrderedExportFollowsTheNameList) {
  macroClass set;
  tinySet(set);
  // A copy of model "t" cut to one mixture, used for all three models.
  hmmModel proto = set.MMF().model[0];
  proto.state[0].stream[0].mixtureNum = 1;
  hmmSet& mmf = set.MMFEdit();
  mmf.model.assign(3, proto);
  mmf.modelNum = 3;
  mmf.model[0].str = "a";
  mmf.model[1].str = "b";
  mmf.model[2].str = "sil";
  // Distinct first means, 1.5, 11 and 22, show which model each record of the export came from.
  mmf.model[1].state[0].stream[0].mixture[0].mean[0] = 11;
  mmf.model[2].state[0].stream[0].mixture[0].mean[0] = 22;
  workingDir cwd(m_dir.path());
  // The list names b then a; sil is not listed yet is written first, and the models follow in the
  // list's order.
  m_dir.write("ModelNames.txt", "1 b\n2 a\n");
  set.orderedModelExport("export.bin");
  // Two heads: 3 models less one gives 2, then the width 2; the weight 0.25 is scaled by 1e7 for
  // sil and by 1e5 for the others.
  const std::vector<float> expected = {
      2, 2,                                      // modelNum - 1, streamWidth[0]
      1, 0.25e7f, logf(0.25f), 22, -2, 0.5f, 4,  // sil: mixtures, 1e7 w, log w, means, variances
      1, 1, 0.25e5f, logf(0.25f), 11, -2, 0.5f, 4,     // b: emitting states, then its state
      1, 1, 0.25e5f, logf(0.25f), 1.5f, -2, 0.5f, 4};  // a
  EXPECT_EQ(floatsOf(readFile(m_dir.file("export.bin"))), expected);

  // "q" is not a model, so model "a" is found nowhere in the list.
  m_dir.write("ModelNames.txt", "1 b\n2 q\n");
  EXPECT_THAT(expectFatal([&] { set.orderedModelExport("export.bin"); }),
              MatchesRegex("Error: can not find model name \"a\" in \"ModelNames.txt\" \\(line [0-9]+ of macro\\)"));
  // One name is too few: three models need two listed names, sil aside.
  m_dir.write("ModelNames.txt", "1 b\n");
  EXPECT_THAT(expectFatal([&] { set.orderedModelExport("export.bin"); }),
              MatchesRegex("Error: \"ModelNames.txt\" lists 1 names, 3 models need 2 .*"));
  // A name of 20 bytes is refused because MAX_EXPORT_NAME_LEN keeps one byte for the terminator.
  m_dir.write("ModelNames.txt", "1 b\n2 abcdefghijklmnopqrst\n");
  EXPECT_THAT(expectFatal([&] { set.orderedModelExport("export.bin"); }),
              MatchesRegex("Error: name \"abcdefghijklmnopqrst\" .* MAX_EXPORT_NAME_LEN=20 allows 19 .*"));
}

// ---- HTK parameter files -----------------------------------------------------------------

TEST(MacroClassHtk, ByteReverseSwapsEnds) {
  struct Case {
    std::string in;
    std::string out;
  };
  // Empty and one-byte input stay as they are; with an odd length the middle byte stays in place.
  const Case cases[] = {{"", ""}, {"a", "a"}, {"ab", "ba"}, {"abc", "cba"}, {"abcd", "dcba"}};
  for (const Case& c : cases) {
    std::string s = c.in;
    // &s[0] is valid even for the empty string, whose length of 0 leaves it untouched.
    macroClass::byteReverse(&s[0], static_cast<int>(s.size()));
    EXPECT_EQ(s, c.out);
  }
}

TEST(MacroClassHtk, ReadsHeaderFieldsAndFrames) {
  // Outside the fixture, so "temp" is cleared here and the scratch directory made by hand.
  envScope noLog("temp", nullptr);
  scratchDir dir;
  binaryImage image("htk");
  // A 12-byte header: frame count 2 and period 100000 as 32-bit ints, then the two 16-bit fields
  // given as raw bytes.
  image.putInt32(2);
  image.putInt32(100000);
  image.putBytes("\x08\x00\x06\x80", 4);  // sample size 8, kind 0x8006
  for (float v : {1.5f, -2.0f, 3.25f, 4.0f}) image.putFloat(v);
  const std::string path = dir.file("f.htk");
  image.save(path);
  EXPECT_EQ(macroClass::htkHeaderField(path, 0), 2);
  EXPECT_EQ(macroClass::htkHeaderField(path, 1), 100000);
  EXPECT_EQ(macroClass::htkHeaderField(path, 2), 8);
  EXPECT_EQ(macroClass::htkHeaderField(path, 3), 0x8006);
  // Field indexes run 0 to 3; any other gives -1.
  EXPECT_EQ(macroClass::htkHeaderField(path, 4), -1);
  // Frames times bytes per frame: 2 frames of 8 bytes are four floats, 1 frame is two, and 3
  // frames run past the file's end.
  EXPECT_EQ(macroClass::htkDataRead(path, 2, 8), (std::vector<float>{1.5f, -2.0f, 3.25f, 4.0f}));
  EXPECT_EQ(macroClass::htkDataRead(path, 1, 8), (std::vector<float>{1.5f, -2.0f}));
  EXPECT_THAT(expectFatal([&] { macroClass::htkDataRead(path, 3, 8); }), MatchesRegex("Error: truncated image .*"));
  // Four bytes cannot hold the header, so even field 0 is a truncated image.
  const std::string shortFile = dir.write("short.htk", std::string("\x01\0\0\0", 4));
  EXPECT_THAT(expectFatal([&] { macroClass::htkHeaderField(shortFile, 0); }),
              MatchesRegex("Error: truncated image .*"));
}

}  // namespace
