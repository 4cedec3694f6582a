#pragma once
// The process's locale switched, for the life of the object, to one that writes a decimal
// comma: Slovene, as the program's users run it, or German. Both C's locale (what printf,
// strtod and atof follow, and what Qt sets from the environment) and C++'s global one (what a
// new stream takes). Put back as they were afterwards.

#include <clocale>
#include <cstring>
#include <locale>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace valomer::testing {

// Where the test set-up makes such a locale (scripts/install-deps.sh test generates
// sl_SI.UTF-8), a test that needs one fails without it; elsewhere it is skipped.
#ifdef __linux__
inline constexpr bool kCommaLocaleMade = true;
#else
inline constexpr bool kCommaLocaleMade = false;
#endif

inline const char* const kCommaLocaleHint =
    "no decimal-comma locale: generate sl_SI.UTF-8 (scripts/install-deps.sh test does)";

class CommaLocale {
 public:
  CommaLocale() {
    if (const char* current = std::setlocale(LC_ALL, nullptr)) previousC_ = current;
    previousCpp_ = std::locale();
    for (const char* name : {"sl_SI.UTF-8", "sl_SI.utf8", "de_DE.UTF-8", "de_DE.utf8", "Slovenian_Slovenia.1250",
                             "sl-SI"}) {
      if (std::setlocale(LC_ALL, name) == nullptr) continue;
      if (std::strcmp(std::localeconv()->decimal_point, ",") != 0) continue;
      name_ = name;
      try {
        std::locale::global(std::locale(name));
      } catch (const std::runtime_error&) {
        // C's locale alone: what the toolkit sets
      }
      return;
    }
    Restore();
  }
  ~CommaLocale() { Restore(); }
  CommaLocale(const CommaLocale&) = delete;
  CommaLocale& operator=(const CommaLocale&) = delete;

  // The locale in force, or nothing where none with a decimal comma could be set.
  const std::optional<std::string>& Name() const { return name_; }

 private:
  void Restore() {
    std::setlocale(LC_ALL, previousC_.c_str());
    std::locale::global(previousCpp_);
  }

  std::string previousC_ = "C";
  std::locale previousCpp_;
  std::optional<std::string> name_;
};

}  // namespace valomer::testing
