// A model set laid out for scoring on a thread of its own, while the caller reads the rest of
// an utterance's inputs: laying out a large set first touches as much memory as reading it,
// and the net and the features do not need the layout. The layout is a value the caller waits
// for; the set itself is only read.
#pragma once

#include <memory>

#include "gaussLayout.h"
#include "macroClass.h"
#include "workAhead.h"

namespace tulim {

class layoutAhead {
 public:
  // Starts laying out models as they stand now, on another thread (here where the system
  // gives none). Until wait returns, the caller must not change the set.
  explicit layoutAhead(const macroClass& models);
  // The layout, once made; throws what making it threw. A caller that fails before it waits
  // still waits for the thread when this ends.
  std::shared_ptr<const gaussLayout> wait();

 private:
  std::shared_ptr<const gaussLayout> m_layout;
  workAhead m_work;  // last: it starts once the rest is made
};

}  // namespace tulim
