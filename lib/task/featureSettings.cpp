#include "featureSettings.h"

#include <tuple>

namespace tulim {

featureSettings featureSettingsOf(const recogParam& param) {
  // Every field named: -Wextra warns of one left out.
  return {param.useEpd, param.featureConfigFile, param.wavFile};
}

bool operator==(const featureSettings& a, const featureSettings& b) {
  // A binding names every field of the record, so one added to it and not here stops the build:
  // no setting of the step is left out of the comparison.
  const auto& [useEpdA, configA, wavA] = a;
  const auto& [useEpdB, configB, wavB] = b;
  return std::tie(useEpdA, configA, wavA) == std::tie(useEpdB, configB, wavB);
}

bool operator!=(const featureSettings& a, const featureSettings& b) { return !(a == b); }

}  // namespace tulim
