#!/usr/bin/env bash
# lib/base/platform/ is the only engine code that knows the operating system: every other file
# of lib/ and apps/ includes only the C and C++ standard headers, the headers of the libraries
# the engine builds against and its own. Reports each file and header that breaks this.
# Tests, benchmarks and fuzz harnesses drive the system on purpose and are not looked at.
# Argument: sourceDir
set -euo pipefail
source=$1

# C++ up to C++20 and ISO C.
standard="algorithm any array atomic barrier bit bitset cassert ccomplex cctype cerrno cfenv cfloat
  charconv chrono cinttypes ciso646 climits clocale cmath codecvt compare complex concepts
  condition_variable coroutine csetjmp csignal cstdalign cstdarg cstdbool cstddef cstdint cstdio
  cstdlib cstring ctgmath ctime cuchar cwchar cwctype deque exception execution filesystem format
  forward_list fstream functional future initializer_list iomanip ios iosfwd iostream istream
  iterator latch limits list locale map memory memory_resource mutex new numbers numeric optional
  ostream queue random ranges ratio regex scoped_allocator semaphore set shared_mutex
  source_location span sstream stack stdexcept stop_token streambuf string string_view strstream
  syncstream system_error thread tuple type_traits typeindex typeinfo unordered_map unordered_set
  utility valarray variant vector version
  assert.h complex.h ctype.h errno.h fenv.h float.h inttypes.h iso646.h limits.h locale.h math.h
  setjmp.h signal.h stdalign.h stdarg.h stdatomic.h stdbool.h stddef.h stdint.h stdio.h stdlib.h
  stdnoreturn.h string.h tgmath.h threads.h time.h uchar.h wchar.h wctype.h"
# The compiler's vector intrinsics: the CPU's, not the system's.
compiler="immintrin.h x86intrin.h arm_neon.h"
# Libraries the engine builds against (lib/base/CMakeLists.txt): the FLV reader's decoder.
libraries="libavcodec/ libavutil/"
# Where a quoted name is looked up: the including file's folder, then the folders the
# subsystems and the programs expose.
roots="lib/base lib/signal lib/recog lib/task apps/common"

fail=0
report() {
  echo "$*" >&2
  fail=1
}

declare -A plain
for header in $standard $compiler; do plain[$header]=1; done

known() {  # known <header> <including file>
  local header=$1 file=$2 root prefix
  [ -n "${plain[$header]:-}" ] && return 0
  for prefix in $libraries; do [[ $header == "$prefix"* ]] && return 0; done
  [ -n "$file" ] || return 1
  [ -f "$source/${file%/*}/$header" ] && return 0
  for root in $roots; do [ -f "$source/$root/$header" ] && return 0; done
  return 1
}

files=$(cd "$source" && find lib apps -path lib/base/platform -prune -o -type f \
  \( -name '*.c' -o -name '*.cc' -o -name '*.cpp' -o -name '*.cxx' -o -name '*.h' -o -name '*.hh' \
  -o -name '*.hpp' -o -name '*.hxx' -o -name '*.inc' -o -name '*.inl' -o -name '*.ipp' \) -print | sort)
[ -n "$files" ] || { echo "osHeadersInPlatformOnly: no source files under $source/lib and $source/apps" >&2; exit 1; }

include='^[[:space:]]*#[[:space:]]*include[[:space:]]*([<"])([^>"]+)[>"]'
for file in $files; do
  while IFS=: read -r line text; do
    [[ $text =~ $include ]] || continue
    header=${BASH_REMATCH[2]}
    if [ "${BASH_REMATCH[1]}" = '"' ]; then
      known "$header" "$file" && continue
      written="\"$header\""
    else
      known "$header" "" && continue
      written="<$header>"
    fi
    report "$file:$line: includes $written, which is not standard C or C++, the engine's own or one of its" \
      "libraries': only lib/base/platform/ may include operating-system headers"
  done < <(grep -nE '^[[:space:]]*#[[:space:]]*include' "$source/$file" || true)
done

exit $fail
