#include "featureSettings.h"

#include <gtest/gtest.h>

namespace tulim {
namespace {

recogParam stepParam() {
  recogParam param;
  param.useEpd = 1;
  param.featureConfigFile = "mfcc.cfg";
  param.wavFile = "utt.wav";
  return param;
}

TEST(FeatureSettings, TakeTheStepsFieldsOfTheParameters) {
  const featureSettings settings = featureSettingsOf(stepParam());
  EXPECT_EQ(settings.useEpd, 1);
  EXPECT_EQ(settings.featureConfigFile, "mfcc.cfg");
  EXPECT_EQ(settings.wavFile, "utt.wav");
}

// A change to a field the step reads makes the settings unequal, so that features made
// ahead under the old ones are not taken; a change to any other field does not.
TEST(FeatureSettings, DifferExactlyWhenAFieldTheStepReadsDiffers) {
  struct Case {
    const char* field;
    void (*change)(recogParam&);
    bool read;  // by the step
  };
  const Case cases[] = {
      {"useEpd", [](recogParam& p) { p.useEpd = 0; }, true},
      {"featureConfigFile", [](recogParam& p) { p.featureConfigFile = "other.cfg"; }, true},
      {"wavFile", [](recogParam& p) { p.wavFile = "other.wav"; }, true},
      {"wavFile emptied", [](recogParam& p) { p.wavFile.clear(); }, true},
      {"macFile", [](recogParam& p) { p.macFile = "models.macb"; }, false},
      {"txtFile", [](recogParam& p) { p.txtFile = "other.txt"; }, false},
      {"netType", [](recogParam& p) { p.netType = 1; }, false},
      {"useSpecSubtraction", [](recogParam& p) { p.useSpecSubtraction = 1; }, false},
      {"useDescCandidateNum", [](recogParam& p) { p.useDescCandidateNum = 0; }, false},
      {"volCheckPrmFile", [](recogParam& p) { p.volCheckPrmFile = "vol.prm"; }, false},
  };
  const featureSettings settings = featureSettingsOf(stepParam());
  EXPECT_TRUE(settings == featureSettingsOf(stepParam()));
  for (const Case& c : cases) {
    recogParam param = stepParam();
    c.change(param);
    const featureSettings changed = featureSettingsOf(param);
    EXPECT_EQ(changed == settings, !c.read) << c.field;
    EXPECT_EQ(changed != settings, c.read) << c.field;
  }
}

}  // namespace
}  // namespace tulim
