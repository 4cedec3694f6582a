#include "operator_seam.h"

#include "desktop_seam.h"

namespace valomer::window {
namespace {

OperatorSeam* current = nullptr;

}  // namespace

OperatorSeam& UseOperatorSeam(OperatorSeam& seam) {
  OperatorSeam& previous = CurrentOperatorSeam();
  current = &seam;
  return previous;
}

OperatorSeam& CurrentOperatorSeam() {
  if (current == nullptr) current = &DesktopSeam::Instance();
  return *current;
}

}  // namespace valomer::window
