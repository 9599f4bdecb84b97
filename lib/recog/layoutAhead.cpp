/*
 * Builds the gaussLayout on workAhead's thread; wait joins that work, then returns it.
 */
#include "layoutAhead.h"

namespace tulim {

layoutAhead::layoutAhead(const macroClass& models)
    : m_work([this, &models] { m_layout = std::make_shared<const gaussLayout>(models); }) {}

std::shared_ptr<const gaussLayout> layoutAhead::wait() {
  m_work.wait();
  return m_layout;
}

}  // namespace tulim
