/*
 * Reports which kernel builds the running processor can execute and picks the widest of them.
 * runnable tests one build against the CPU's features, and kernelBuildsRunnable tries plain, avx2
 * and avx512 in that order, so the widest runnable build is the list's last entry.
 */
#include "kernelBuild.h"

namespace tulim {

namespace {

bool runnable(kernelBuild build) {
#if defined(__x86_64__) && defined(__GNUC__)
  // Also asks whether the system saves the wider registers on a switch, not only the CPU.
  __builtin_cpu_init();
  switch (build) {
    case kernelBuild::plain:
      return true;
    case kernelBuild::avx2:
      return __builtin_cpu_supports("avx2");
    case kernelBuild::avx512:
      return __builtin_cpu_supports("avx512f");
  }
  // Reached only for a value outside the enum's three members.
  return false;
#else
  return build == kernelBuild::plain;
#endif
}

}  // namespace

const char* kernelBuildName(kernelBuild build) {
  switch (build) {
    case kernelBuild::plain:
      return "plain";
    case kernelBuild::avx2:
      return "avx2";
    case kernelBuild::avx512:
      return "avx512";
  }
  return "unknown";
}

std::vector<kernelBuild> kernelBuildsRunnable() {
  std::vector<kernelBuild> builds;
  for (kernelBuild build : {kernelBuild::plain, kernelBuild::avx2, kernelBuild::avx512})
    if (runnable(build)) builds.push_back(build);
  return builds;
}

kernelBuild kernelBuildFastest() {
  // The list always holds plain, because both branches of runnable accept it, so back() has an
  // element. The static is set on the first call and reused afterwards.
  static const kernelBuild fastest = kernelBuildsRunnable().back();
  return fastest;
}

}  // namespace tulim
