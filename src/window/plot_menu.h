#pragma once
// PlotMenu: the plot area's context menu, reached with the right mouse button (or the menu key
// while the plot has the focus). Its entries, in order: the last record saved as CSV, the
// picture saved as PNG or put on the clipboard, the record's measurements, a saved record
// opened, a log taken ("Beleži …"); below a separator, the ports, the trigger and whether Start repeats. Each entry runs the window's handler of
// that name; the first four stay off until there is a record to keep or to read.

#include <array>

class QAction;

namespace valomer::window {

class MainForm;
class PlotArea;

class PlotMenu {
 public:
  // Puts the entries on `plot` (which owns them) and ties each to its handler of `form`.
  PlotMenu(MainForm& form, PlotArea& plot);
  PlotMenu(const PlotMenu&) = delete;
  PlotMenu& operator=(const PlotMenu&) = delete;

  // A record has been taken or opened: the entries that keep or read it come on.
  void EnableRecordEntries();
  // "Ponavljaj meritve" is checked: Start begins a run of records.
  bool RepeatChosen() const;
  // A log is shown (or no longer): the picture's entries keep it, the record's (saving it as
  // CSV, its measurements) are off while it is, as they read the record, which is not shown.
  void ShowingLog(bool showing);

 private:
  // "Shrani meritev (CSV) …", "Shrani sliko (PNG) …", "Kopiraj sliko", "Meritve …".
  std::array<QAction*, 4> recordEntries_{};
  QAction* repeat_ = nullptr;  // off as the window starts
  bool recordKept_ = false;
};

}  // namespace valomer::window
