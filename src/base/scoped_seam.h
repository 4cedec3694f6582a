#pragma once
// The guard that each seam's installer hands back (Module1's port services, Module2's counter
// and priority services, the window's operator seam). It holds what was in place before and
// puts it back when it ends, so a double or a tool that swaps itself in does so for a scope,
// and no early return, throw or failed assertion can leave it in place for whatever runs next.

#include <utility>
#include <variant>

namespace valomer::base {

// `Services` is the seam's interface; `Kept` is any further state the installer saves beside
// the services and puts back with them (Module1's port handle), none by default. Move-only: a
// guard moved from puts nothing back. Guards end in the reverse order of their making, as
// scopes and members do; a seam's guards ended in any other order leave the wrong one in place.
template <class Services, class Kept = std::monostate>
class [[nodiscard]] ScopedSeam {
 public:
  using PutBack = void (*)(Services& previous, const Kept& kept);

  ScopedSeam(Services& previous, Kept kept, PutBack putBack) noexcept
      : previous_(&previous), kept_(std::move(kept)), putBack_(putBack) {}
  ScopedSeam(ScopedSeam&& other) noexcept
      : previous_(other.previous_), kept_(std::move(other.kept_)), putBack_(std::exchange(other.putBack_, nullptr)) {}
  ScopedSeam(const ScopedSeam&) = delete;
  ScopedSeam& operator=(const ScopedSeam&) = delete;
  ScopedSeam& operator=(ScopedSeam&&) = delete;
  ~ScopedSeam() {
    if (putBack_ != nullptr) putBack_(*previous_, kept_);
  }

  // What was in place before and comes back when the guard ends: the services a double that
  // passes the calls on hands them to.
  Services& Previous() const noexcept { return *previous_; }

 private:
  Services* previous_;
  Kept kept_;
  PutBack putBack_;
};

}  // namespace valomer::base
