/*
 * Keeps the seam in use; a UseOperatorSeam guard puts back, through PutBack, the seam that was
 * current before it.
 */
#include "operator_seam.h"

#include "desktop_seam.h"

namespace valomer::window {
namespace {

OperatorSeam* current = nullptr;

void PutBack(OperatorSeam& seam, const std::monostate&) { current = &seam; }

}  // namespace

ScopedOperatorSeam UseOperatorSeam(OperatorSeam& seam) {
  // Read before replacing, so with none installed yet the desktop's is what comes back.
  ScopedOperatorSeam guard(CurrentOperatorSeam(), {}, &PutBack);
  current = &seam;
  return guard;
}

OperatorSeam& CurrentOperatorSeam() {
  if (current == nullptr) current = &DesktopSeam::Instance();
  return *current;
}

}  // namespace valomer::window
