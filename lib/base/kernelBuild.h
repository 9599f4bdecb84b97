// The instruction-set builds of the vector kernels (the state scorer's mixture sums, the pitch
// functions' sums): which of them this processor runs and which is the fastest. Every build of
// a kernel gives the same numbers; the tests run each one the processor runs.
#pragma once

#include <vector>

namespace tulim {

enum class kernelBuild {
  plain,   // the vectors every processor of the build has
  avx2,    // 256-bit vectors
  avx512,  // 512-bit vectors
};

const char* kernelBuildName(kernelBuild build);

// The builds this processor runs, plain first and the widest last.
std::vector<kernelBuild> kernelBuildsRunnable();

// The widest build this processor runs, found once.
kernelBuild kernelBuildFastest();

}  // namespace tulim
