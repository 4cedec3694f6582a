#pragma once
// The window's shared state for tests and the benchmark. MainForm keeps the store and the view
// to itself: in the program only its handlers change them. A test sets them directly, as a
// capture or the start-up would have left them, to draw a chosen record at a chosen view, and
// reads them back to see what a handler did. Nothing else is reached this way.

#include <array>
#include <cstdint>

#include "log_view.h"
#include "main_form.h"

namespace valomer::testing {

struct MainFormAccess {
  using Form = window::MainForm;
  using Store = std::array<std::int16_t, Form::kStoreSize>;

  static Store& Samples(Form& form) { return form.Samples; }
  static const Store& Samples(const Form& form) { return form.Samples; }
  static window::ZoomValue& Zoom(Form& form) { return form.Zoom; }
  static window::ZoomValue Zoom(const Form& form) { return form.Zoom; }
  static std::int16_t& ViewStart(Form& form) { return form.ViewStart; }
  static std::int16_t ViewStart(const Form& form) { return form.ViewStart; }
  static std::int16_t& SampleCount(Form& form) { return form.SampleCount; }
  static std::int16_t SampleCount(const Form& form) { return form.SampleCount; }
  // How a log from the window waits for each deadline.
  static scope::LogWait& LogWait(Form& form) { return form.logWait_; }
  // The log shown, if one is: its summary and view.
  static const window::LogShown* ShownLog(const Form& form) { return form.log_.get(); }
};

}  // namespace valomer::testing
