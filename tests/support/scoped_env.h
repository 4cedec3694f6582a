#pragma once
// Sets (or removes) one environment variable for the life of the object, then puts the old
// value back. The port router reads the variables at each open, so tests can switch a port
// between the simulated module and a path of their own.

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

namespace valomer::testing {

#ifdef _WIN32
inline void PutVariable(const std::string& name, const std::optional<std::string>& value) {
  _putenv_s(name.c_str(), value ? value->c_str() : "");
}
#else
inline void PutVariable(const std::string& name, const std::optional<std::string>& value) {
  if (value) {
    setenv(name.c_str(), value->c_str(), 1);
  } else {
    unsetenv(name.c_str());
  }
}
#endif

class ScopedEnv {
 public:
  ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
    if (const char* old = std::getenv(name_.c_str())) old_ = old;
    PutVariable(name_, value);
  }
  ~ScopedEnv() { PutVariable(name_, old_); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

}  // namespace valomer::testing
