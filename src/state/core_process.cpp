/*
 * Takes the record by value and stops its child, if any.
 */
#include "state/core_process.h"

namespace korvenal {

void stop_core_process(CoreProcess core) {
  if (core.child) core.child->stop();
}

}  // namespace korvenal
