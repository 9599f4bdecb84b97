// The settings of a run's features step (end points and MFCC, recogTask::epdAndMfcc): the
// fields of the recognition parameters that the step reads, and no others. featuresAhead reuses
// features made ahead only under equal settings.
#pragma once

#include <string>

#include "recogParam.h"

namespace tulim {

struct featureSettings {
  int useEpd = 0;                 // cut the wave to the speech that end-point detection finds
  std::string featureConfigFile;  // the front end's configuration
  std::string wavFile;            // names the wave in messages; empty for samples in memory
};

// The step's settings as param holds them.
featureSettings featureSettingsOf(const recogParam& param);

// Equal settings give equal features, and equal reports, of the same samples.
bool operator==(const featureSettings& a, const featureSettings& b);
bool operator!=(const featureSettings& a, const featureSettings& b);

}  // namespace tulim
