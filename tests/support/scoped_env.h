#pragma once
// Sets (or removes) one environment variable for the life of the object, then puts the old
// value back. The port router reads the variables at each open, so tests can switch a port
// between the simulated module and a path of their own.

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

#ifdef _WIN32
#include "wide_text.h"
#endif

namespace valomer::testing {

#ifdef _WIN32
// Names and values are UTF-8, as inside the programs: set and read by their wide form, which
// holds a folder named "Иван" in any code page.
inline void PutVariable(const std::string& name, const std::optional<std::string>& value) {
  _wputenv_s(base::WideFromUtf8(name).c_str(), value ? base::WideFromUtf8(*value).c_str() : L"");
}
inline std::optional<std::string> GetVariable(const std::string& name) {
  const wchar_t* value = _wgetenv(base::WideFromUtf8(name).c_str());
  if (value == nullptr) return std::nullopt;
  return base::Utf8FromWide(value);
}
#else
inline std::optional<std::string> GetVariable(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}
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
    old_ = GetVariable(name_);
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
