// What the programs do with inputs a user may get wrong: each row changes one input of the
// example task (a parameter, a file, an argument), runs tulim-run (or tulim-batch) on it and
// states the exit status, what standard output must say and which result files are left. An
// input either works, or is refused with its reason; none is taken silently for something else.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "childProcess.h"
#include "exampleTask.h"
#include "testFiles.h"

namespace tulim {
namespace {

const std::string kRun = TULIM_RUN_PROGRAM;
const std::string kBatch = TULIM_BATCH_PROGRAM;

// The example task in a scratch folder, its result folder "out".
struct exampleDir {
  test::scratchDir dir;
  exampleDir() {
    example::exampleTaskWrite(dir.path());
    mkdir(dir.file("out").c_str(), 0755);
  }
  // The parameter file with key set to value (added when the file has no such key).
  void paramSet(const std::string& key, const std::string& value) {
    std::string text = test::readFile(dir.file(example::PARAM_FILE));
    const size_t at = text.find("\n" + key + "=");
    if (at == std::string::npos) {
      text += key + "=" + value + "\n";
    } else {
      const size_t end = text.find('\n', at + 1);
      text.replace(at + 1, end - at - 1, key + "=" + value);
    }
    dir.write(example::PARAM_FILE, text);
  }
};

struct refusedCase {
  const char* what;
  std::function<void(exampleDir&)> change;  // what is wrong with the task
  std::vector<std::string> args;            // of tulim-run, or of tulim-batch when batch
  bool batch;
  int status;
  std::string said;                                // standard output holds this
  std::vector<std::string> written;                // files of out/ that are there afterwards
  std::vector<std::string> absent;                 // files that are not
};

const std::vector<std::string> kRunArgs = {example::PARAM_FILE, "", "", "", "out"};

std::vector<refusedCase> refusedCases() {
  std::vector<refusedCase> cases = {
      {"the example as it is", [](exampleDir&) {}, kRunArgs, false, 0, "Text = mi sh do",
       {"out/output.xml", "out/score.txt", "out/recogResult.txt"}, {}},
      // ---- Parameter files and their settings --------------------------------------------------
      // ---- Texts, lexicons and key = value lines -----------------------------------------------
      // ---- Audio inputs ------------------------------------------------------------------------
      // ---- Result files and the programs ---------------------------------------------------------
      // ---- Model files ---------------------------------------------------------------------------
  };
  return cases;
}

TEST(RefusedInputs, EachInputWorksOrIsRefusedWithItsReason) {
  for (const refusedCase& c : refusedCases()) {
    SCOPED_TRACE(c.what);
    exampleDir task;
    c.change(task);
    const test::programResult r = test::programRun(c.batch ? kBatch : kRun, c.args, task.dir.path());
    EXPECT_EQ(r.status, c.status) << r.out;
    EXPECT_THAT(r.out, ::testing::HasSubstr(c.said));
    for (const std::string& file : c.written) EXPECT_TRUE(std::ifstream(task.dir.file(file)).good()) << file;
    for (const std::string& file : c.absent) EXPECT_FALSE(std::ifstream(task.dir.file(file)).good()) << file;
  }
}

}  // namespace
}  // namespace tulim
