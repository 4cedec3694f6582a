#pragma once
// A fake PortServices that records every call and keeps the three output lines of the handles
// it opened, the way a driver would. The modem status it reports is set by the test, either
// once (`status`) or as a script consumed one read at a time (`statusScript`).
//
// Like a real port, it acts only on handles it opened and has not closed: on any other handle
// an output call changes nothing and a status read leaves the word as the caller set it. Every
// call is recorded all the same, so tests can count them.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "port_services.h"

namespace valomer::testing {

class RecordingPort : public link::PortServices {
 public:
  enum class Kind { Open, Close, Escape, Status };

  struct Call {
    Kind kind;
    link::Handle handle;                    // for Open: the handle returned
    link::Escape code = link::Escape::ClrDtr;  // Escape only
    std::string name;                       // Open only
    std::chrono::steady_clock::time_point when;
  };

  struct Lines {
    bool dtr = false;
    bool rts = false;
    bool brk = false;  // TXD held in break
  };

  // What the next Open returns; handles above 0 count as opened.
  link::Handle openResult = 7;
  // The status word reported by reads on open handles once the script is used up.
  std::uint32_t status = 0;
  std::deque<std::uint32_t> statusScript;

  std::vector<Call> calls;

  link::Handle Open(const std::string& name) override {
    Record({Kind::Open, openResult, link::Escape::ClrDtr, name, {}});
    if (openResult > 0) lines_[openResult] = Lines{};
    return openResult;
  }

  void Close(link::Handle handle) override {
    Record({Kind::Close, handle, link::Escape::ClrDtr, {}, {}});
    lines_.erase(handle);
  }

  void EscapeFunction(link::Handle handle, link::Escape code) override {
    Record({Kind::Escape, handle, code, {}, {}});
    const auto found = lines_.find(handle);
    if (found != lines_.end()) Apply(found->second, code);
  }

  void GetModemStatus(link::Handle handle, std::uint32_t& word) override {
    Record({Kind::Status, handle, link::Escape::ClrDtr, {}, {}});
    if (!lines_.contains(handle)) return;
    if (statusScript.empty()) {
      word = status;
    } else {
      word = statusScript.front();
      statusScript.pop_front();
    }
  }

  bool IsOpen(link::Handle handle) const { return lines_.contains(handle); }
  // The output lines of an open handle; all off for any other.
  Lines LinesOf(link::Handle handle) const {
    const auto found = lines_.find(handle);
    return found == lines_.end() ? Lines{} : found->second;
  }

  std::size_t Count(Kind kind) const {
    std::size_t n = 0;
    for (const Call& call : calls) n += call.kind == kind ? 1 : 0;
    return n;
  }

  std::vector<link::Escape> Escapes() const {
    std::vector<link::Escape> codes;
    for (const Call& call : calls) {
      if (call.kind == Kind::Escape) codes.push_back(call.code);
    }
    return codes;
  }

 private:
  void Record(Call call) {
    call.when = std::chrono::steady_clock::now();
    calls.push_back(std::move(call));
  }

  static void Apply(Lines& lines, link::Escape code) {
    switch (code) {
      case link::Escape::SetDtr: lines.dtr = true; break;
      case link::Escape::ClrDtr: lines.dtr = false; break;
      case link::Escape::SetRts: lines.rts = true; break;
      case link::Escape::ClrRts: lines.rts = false; break;
      case link::Escape::SetBreak: lines.brk = true; break;
      case link::Escape::ClrBreak: lines.brk = false; break;
    }
  }

  std::map<link::Handle, Lines> lines_;
};

}  // namespace valomer::testing
