// The recognition core of one utterance beyond the feature extraction: a synthetic set of 40
// one-syllable models (3 states, 3 streams of 13, 8 mixtures), a tree net of 20 texts of 8
// syllables between silences, 800 frames spoken along the first text; the search, the path to
// text, segmentation, phone ranking against every model of the same context, the discount
// factors and the confidence measure, with and without the result files.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "dictClass.h"
#include "lineFile.h"
#include "benchModelSet.h"
#include "macroClass.h"
#include "mlfClass.h"
#include "netClass.h"
#include "recogTask.h"
#include "stateScorer.h"
#include "textClass.h"
#include "utility.h"
#include "workerPool.h"

using namespace tulim;

namespace {

// The set holds sil and 39 syllable models s01 to s39; text syllables are drawn from 1 to MODELS -
// 1, so a text never holds sil.
constexpr int MODELS = 40;
constexpr int MIXTURES = 8;
// Three streams of 13 values each.
constexpr int DIM = 39;
constexpr int FRAMES = 800;
constexpr int TEXTS = 20;
constexpr int TEXT_LEN = 8;

// Built once through bench() and shared by both benchmarks; run copies param so each call starts
// from the same settings.
struct coreBench {
  std::string dir;
  recogParam param;
  macroClass set;
  dictClass dict;
  textClass text;
  netClass net;
  std::vector<float> features;
  std::vector<int> samples;
  // candidateNum and arenaLen are handed unchanged to recogCore on every run.
  int candidateNum = 100;
  int arenaLen = 500;

  coreBench() {
    char pattern[] = "/tmp/tulim-bench-XXXXXX";
    // If mkdtemp fails, the parameter files and result files go straight into /tmp.
    dir = mkdtemp(pattern) ? pattern : "/tmp";
    std::mt19937 gen(77);
    std::normal_distribution<float> normal(0.0f, 1.0f);
    std::uniform_real_distribution<float> uniform(0.5f, 2.0f);

    bench::randomModelSet(set, {MODELS, MIXTURES, false, 0.9f, 0.1f}, gen, normal, uniform,
                          [](int k) { return k == 0 ? std::string("sil") : strFormat("s%02d", k); },
                          [](int k, int, int, int) { return 3.0f * static_cast<float>(k % 7); });
    // Each model name becomes a lexicon word pronounced by that one model, so the syllable names
    // in the texts resolve to models.
    for (const hmmModel& model : set.MMF().model) dict.m_pronDict.push_back({model.str, {set.findModelIndex(model.str)}});

    std::uniform_int_distribution<int> syllable(1, MODELS - 1);
    std::vector<std::vector<int>> texts(TEXTS);
    for (size_t i = 0; i < texts.size(); i++) {
      for (int j = 0; j < TEXT_LEN; j++) texts[i].push_back(syllable(gen));
      strVec names;
      for (int k : texts[i]) names.push_back(strFormat("s%02d", k));
      text.m_txtVs.push_back(stringJoin(names, " "));
      // The syllable form joins the names with '-' and appends a tab and the text's index.
      text.m_sylVs.push_back(stringJoin(names, "-") + strFormat("\t%d", static_cast<int>(i)));
    }
    text.m_txtVsNormalized = text.m_txtVs;

    param.language = "taiwanese";
    param.function = "recog";
    param.comparisonMode = 1;
    param.probTh = 1000;
    param.useDescCandidateNum = 0;
    param.qiYinFile = dir + "/qiYin.txt";
    param.phoneRank2scoreParamFile = dir + "/rank2score.prm";
    param.scoreDiscountParamFile = dir + "/discount.prm";
    strVec2file(param.qiYinFile, {"s01"});
    strVec2file(param.phoneRank2scoreParamFile, {"0.5", "2", "0"});
    strVec2file(param.scoreDiscountParamFile, strVec(7, "0.9"));
    // The net is built from the tree net's lines, so treeNetCreate must run before netCreate.
    text.treeNetCreate(param, 0, 0, 1);
    net.netCreate(text.m_netVs, dict);

    // Frames spoken along sil, the first text and sil, each state for an equal share.
    std::vector<std::pair<int, int>> states;
    std::vector<int> path{0};
    path.insert(path.end(), texts[0].begin(), texts[0].end());
    path.push_back(0);
    // Ten models of 3 states give 30 states; frame t takes state t * 30 / 800, so state 0 covers
    // frames 0 to 26 and every state 26 or 27 frames.
    for (int k : path)
      for (int q = 0; q < 3; q++) states.push_back({set.findModelIndex(k == 0 ? "sil" : strFormat("s%02d", k)), q});
    features.resize(static_cast<size_t>(FRAMES * DIM));
    for (int t = 0; t < FRAMES; t++) {
      auto st = states[static_cast<size_t>(t) * states.size() / FRAMES];
      for (int s = 0; s < 3; s++) {
        const hmmMixture& mix = set.MMF().model[static_cast<size_t>(st.first)].state[st.second].stream[s].mixture[0];
        // Each frame copies the mean of mixture 0 of its state in all three streams, so the
        // features follow sil, the first text and sil.
        for (int d = 0; d < 13; d++) features[static_cast<size_t>(t * DIM + s * 13 + d)] = mix.mean[d];
      }
    }
    // 801 shifts of 160 samples: with a 320-sample window, (128160 - 320) / 160 + 1 = 800 frames,
    // the same count as the features.
    samples.resize(static_cast<size_t>(160 * (FRAMES + 1)));
    for (size_t i = 0; i < samples.size(); i++)
      samples[i] = static_cast<int>(3000.0 * std::sin(0.2 * static_cast<double>(i)));
  }

  void run(bool files) {
    recogParam p = param;
    if (files) p.outputDir = dir;
    mlfClass mlf;
    // The scorer is built inside run, so its construction is timed with every iteration.
    stateScorer scorer(set, MODELS, workerPool::shared());
    std::vector<int> result =
        recogTask().recogCore(p, samples.data(), static_cast<int>(samples.size()), 16000, 16, 320, 160, 0,
                              features.data(), DIM, FRAMES, scorer, arenaLen, candidateNum, set, dict, text, net, mlf);
    benchmark::DoNotOptimize(result.data());
    benchmark::DoNotOptimize(mlf.m_timberScore);
  }
};

// A function-local static: the task is built on the first call, before that benchmark's timed
// loop, and reused afterwards.
coreBench& bench() {
  static coreBench b;
  return b;
}

void BM_RecogCore800Frames(benchmark::State& state) {
  coreBench& b = bench();
  for (auto _ : state) b.run(false);
}
BENCHMARK(BM_RecogCore800Frames)->Unit(benchmark::kMillisecond);

void BM_RecogCore800FramesWithResultFiles(benchmark::State& state) {
  coreBench& b = bench();
  for (auto _ : state) b.run(true);
}
BENCHMARK(BM_RecogCore800FramesWithResultFiles)->Unit(benchmark::kMillisecond);

}  // namespace
