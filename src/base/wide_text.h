#pragma once
// Windows only: UTF-8 to the UTF-16 of the wide calls and back. Invalid UTF-8 (or a lone
// surrogate) becomes U+FFFD rather than cutting the text short.

#include <string>
#include <string_view>

namespace valomer::base {

std::wstring WideFromUtf8(std::string_view text);
std::string Utf8FromWide(std::wstring_view text);

}  // namespace valomer::base
