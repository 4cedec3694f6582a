#pragma once
// MainForm: the program's one window, its controls under their layout names, the state that
// every handler shares, and the handlers themselves.
//
// Notifications follow one rule throughout: a value changed from code raises the same handler
// as the operator's action, nested, before the setter returns; setting a value a control
// already holds raises nothing. Qt's toggled/valueChanged signals behave exactly so with direct
// connections, which is why the handlers hang on them and not on clicked/sliderReleased.
//
// The handlers live in files by concern: main_form.cpp (layout), lifecycle.cpp (Load/Unload),
// port_selection.cpp, port_settings.cpp, power_switch.cpp, hints.cpp, trace_view.cpp,
// time_base.cpp, capture.cpp, repeat_capture.cpp (a run of records), record_saving.cpp (saving
// the record and the picture),
// record_opening.cpp, record_reading.cpp (the read-out under the pointer and the measurements
// box), trigger_choice.cpp (the trigger Start waits for). The plot area's context menu, which
// runs several of them, is PlotMenu (plot_menu.*).

#include <QMainWindow>
#include <QPoint>
#include <QString>
#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "capture_schedule.h"
#include "data_log.h"
#include "operator_seam.h"
#include "realtime_outcome.h"
#include "record.h"
#include "time_bases.h"
#include "zoom.h"

class QAction;
class QCheckBox;
class QByteArray;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class QScrollBar;
class QShortcut;
class QTimer;

namespace valomer::testing {
struct MainFormAccess;
}

namespace valomer::window {

using scope::ZoomValue;

class ClickableImage;
struct LogShown;
class PlotArea;
class PlotMenu;
class LogRun;
struct LogEnd;
struct LogSamples;
class RepeatRun;
struct RepeatRecord;
struct RepeatSettings;
enum class RepeatEnd;

class MainForm : public QMainWindow {
  Q_OBJECT

 public:
  static constexpr int kClientWidth = 568;
  static constexpr int kClientHeight = 382;
  static constexpr int kStoreSize = 13001;  // indices 0 to 13000

  MainForm();
  ~MainForm() override;

  // ---- Controls, by layout name -------------------------------------------------------------
  QTimer* Timer1;
  QLineEdit* Text1;
  QScrollBar* HScroll2;
  QCheckBox* Check2;
  QCheckBox* Check1;
  QPushButton* Option5;
  QScrollBar* HScroll1;
  QPushButton* Option4;
  QPushButton* Option3;
  QPushButton* Option2;
  QPushButton* Option1;
  QToolButton* Command1;
  PlotArea* Picture1;
  std::array<QWidget*, 5> Line1;
  ClickableImage* Image4;
  ClickableImage* Image3;
  QLabel* Label3;
  QLabel* Label2;
  QLabel* Label1;
  ClickableImage* Image2;
  ClickableImage* Image1;
  QAction* NO;

  // ---- Lifecycle (lifecycle.cpp) ------------------------------------------------------------
  // Load: runs once, after the controls exist and before the window is shown.
  void Form_Load();
  // Unload: runs once, whatever ends the program; then the window closes.
  void Form_Unload();
  // Ends the program through Unload: the exit timer and the platform's end (signals, session).
  void UnloadForm();
  // The Unload alone, unless it has run: for a process that exits without the event loop (the
  // display connection lost), when no window call may be made any more.
  void UnloadAtExit();
  bool IsUnloaded() const { return unloaded_; }
  // Shows the window centred on its screen, as it appears when the program starts.
  void ShowCentred();

  // ---- Trace view (trace_view.cpp) ----------------------------------------------------------
  void RedrawTrace();
  void HScroll1_Change();
  void HScroll2_Change();
  void HScroll2_Scroll();
  // How many times RedrawTrace has run (tests and the benchmark read it).
  int RedrawCount() const { return redrawCount_; }

  // ---- Time base (time_base.cpp) ------------------------------------------------------------
  // index 1 to 5: Option1 ("200ms/div") to Option5 ("10ms/div").
  void Option_Click(int index);
  // Option1 to Option5, in the order of scope::kTimeBases.
  std::array<QPushButton*, scope::kTimeBases.size()> TimeBaseButtons() const;
  // The index (1 to 5) of the time-base button that is down; nothing while none is.
  std::optional<int> CheckedTimeBase() const;

  // ---- Capture (capture.cpp) ----------------------------------------------------------------
  // Click of Command1: a single record, or with "Ponavljaj meritve" on a run, which a second
  // click stops (repeat_capture.cpp).
  void Command1_Click();
  void RunCapture();  // one record

  // ---- A run of records (repeat_capture.cpp) -------------------------------------------------
  void StartRepeat();
  // Ends a run in progress within a sample, lines at rest; nothing without one.
  void StopRepeat();
  bool RepeatRunning() const;
  // A time-base button or the trigger changed: a run in progress takes its next record so.
  void FollowRepeatSettings();

  // ---- A log taken from the window (log_capture.cpp) ----------------------------------------
  // "Beleži …": asks for the interval, the duration and the file, and starts the log at once.
  void ChooseLog();
  void StartLog(const LogChoice& choice);
  // Ends a log in progress, its file complete and the lines at rest; nothing without one.
  void StopLog();
  bool LogRunning() const;

  // ---- Keeping a record (record_saving.cpp) -------------------------------------------------
  // The plot area's context menu's entries: the last record as CSV, the picture as PNG or onto
  // the clipboard; each does nothing before the first record.
  void SaveRecordCsv();
  void SavePicturePng();
  void CopyPicture();
  // The last record as it is saved: samples 1 to SampleCount (as many as were taken) with its
  // time base, port, time and lateness; nothing before the first capture.
  std::optional<scope::Record> LastRecord() const;

  // ---- Opening a record (record_opening.cpp) ------------------------------------------------
  // "Odpri meritev (CSV) …": asks for a CSV the window or the recorder wrote and shows it as a
  // capture at its time base would, its file's name and time in the title until the next
  // capture. A file that is no whole record is refused in a box, and nothing changes.
  void OpenRecordCsv();

  // ---- A log (log_opening.cpp, log_view.cpp) -------------------------------------------------
  // A log's file from "Odpri meritev (CSV) …": read into its summary and shown as a rolling plot
  // at its end, the bars over the whole log, until a record is taken or opened or a time base
  // chosen. A file that is no log is refused in a box, and nothing changes.
  void OpenLog(const QString& path);
  bool ShowingLog() const { return log_ != nullptr; }

  // ---- Trigger (trigger_choice.cpp) ---------------------------------------------------------
  // The plot area's menu entry "Proženje …": asks for the trigger the next Start waits for.
  void ChooseTrigger();
  const scope::Trigger& CurrentTrigger() const { return trigger_; }

  // ---- Reading a record (record_reading.cpp) ------------------------------------------------
  // The pointer over the plot's inner area (nothing: it left): the read-out beside it shows the
  // time and value of the sample drawn in its column, or that the column lies outside the
  // record; none before the first record.
  void PointerOverPlot(std::optional<QPoint> at);
  // "Meritve …": a box with the figures of the last record and of the part the plot shows.
  void ShowMeasurements();

  // ---- Port selection (port_selection.cpp) --------------------------------------------------
  void Check1_Click();
  void Check2_Click();

  // ---- Port settings (port_settings.cpp) ----------------------------------------------------
  // The plot area's menu entry "Vrata COM1 in COM2 …": asks which devices the ports stand for,
  // keeps the choice in the user's settings file and opens the checked box's port afresh.
  void ChoosePorts();

  // ---- Power switch and exit (power_switch.cpp) ---------------------------------------------
  void Image1_Click();
  void Image2_Click();
  void Timer1_Timer();

  // ---- Start hint and About box (hints.cpp) -------------------------------------------------
  void Command1_MouseMove();
  void NO_Click();

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Tests and the benchmark set the store and the view directly (tests/support).
  friend struct testing::MainFormAccess;

  // What the store does not hold about the last capture: with the store, its record.
  struct LastCapture {
    scope::CaptureFacts facts;
    bool startsKnown = true;  // false for a record opened from a file without them
    // How the capture's realtime request was answered, behind late samples; none for a record
    // opened from a file.
    std::optional<timing::RealtimeOutcome> realtime;
  };

  void CreateControls();
  void ConnectNotifications();
  // RedrawTrace's grid and trace, on the layout picture and at the screen's resolution.
  void DrawGridAndTrace();
  // The picture RedrawTrace drew, drawn again for a screen of another resolution (the window
  // moved to another monitor); not a redraw of the trace view's, which a test counts.
  void DrawAgainAtTheScreensRatio();
  // A modal box through the operator seam; none once the window is unloaded, since nobody is
  // left to answer it.
  void Say(const QString& prompt, int style, const std::optional<QString>& title = std::nullopt);
  // The Click of a port check box: `box` names `port`, `other` is the second box.
  void SelectPort(QCheckBox& box, const char* port, const QString& failure, QCheckBox& other);
  // Module1's open and close, noting which port is in use for the records taken on it.
  std::int16_t OpenPortNamed(const char* port);
  void ClosePortInUse();
  // The check boxes' tooltips: each port's state as Module1 left it.
  void ShowPortStates();
  // After each capture: what is known about it (the trigger it waited for and the realtime
  // answer included), and the plot menu's entries come on.
  void KeepCaptureFacts(std::chrono::system_clock::time_point takenAt, int msPerDivision,
                        const scope::ScheduleOutcome& outcome, const scope::Trigger& trigger,
                        timing::RealtimeOutcome realtime);
  // A record taken into the store, single or of a run: its facts kept, its lateness told, drawn.
  void ShowTakenRecord(std::chrono::system_clock::time_point takenAt, int msPerDivision,
                       const scope::ScheduleOutcome& outcome, const scope::Trigger& trigger,
                       timing::RealtimeOutcome realtime);
  // The box of a trigger whose edge did not come within its time-out.
  void SayTriggerTimedOut(const scope::Trigger& trigger);
  // The box of a record the port's device could not take (an adapter pulled out mid-record).
  void SayRecordFailed();
  // A run's records and its end, on the window's thread (repeat_capture.cpp).
  RepeatSettings RepeatSettingsNow() const;
  void ShowRepeatRecord(const RepeatRecord& record);
  void RepeatEnded(RepeatEnd why);
  void RepeatOver();  // Start's caption back, Esc off
  // Esc, which stops a run or a log: on while one goes.
  void EnableStopKey(bool on);
  // A log's samples and its end, on the window's thread (log_capture.cpp).
  void LogSamplesCame(const LogSamples& samples);
  void LogEnded(const LogEnd& end);
  // The log shown grew: the bars over it, the view at its end unless scrolled back.
  void FollowLiveLog(bool atEnd);
  // The title while a log is taken and after it ended: its file, samples and lateness.
  void ShowLogTitle(bool over);
  // The log view (log_view.cpp): shows `log` over the record's view, keeping the bars' record
  // settings; gives them back; the bars' changes and the redraw while a log is shown.
  void ShowLog(std::unique_ptr<LogShown> log);
  void LeaveLog();
  void SetLogPositionBar();
  void LogBarsChanged();
  void RedrawLog();
  void PointerOverLog(QPoint at);
  // Where the first save is offered: the documents folder, or the home folder without one.
  static QString FirstSaveFolder();
  // Asks for a file name (suggesting `suggestedName` in the last folder used) and writes
  // `content` there whole or not at all; a failure is told in a box.
  void SaveToFile(const QString& title, const QString& suggestedName, const QString& filter,
                  const QByteArray& content);

  // ---- Shared state -------------------------------------------------------------------------
  // The record: converter values at indices 1 to SampleCount of the last capture. Never
  // cleared, resized or shifted; index 0 is never written.
  std::array<std::int16_t, kStoreSize> Samples{};
  ZoomValue Zoom;                 // samples per plot column
  std::int16_t ViewStart = 0;     // sample index from which the columns are counted
  std::int16_t SampleCount = 0;   // length of the last record
  // When each conversion of the last capture started, ms from the record's start, indexed as
  // Samples (TakeRecord's startsMs): the times a saved record gives.
  std::array<double, kStoreSize> startsMs_{};

  std::string portInUse_;                     // "COM1", "COM2" or empty
  std::optional<LastCapture> lastCapture_;    // none before the first record
  std::unique_ptr<PlotMenu> plotMenu_;
  std::unique_ptr<LogShown> log_;             // the log shown, if one is
  std::optional<QPoint> pointer_;             // where the pointer is over the plot, if it is
  QString saveFolder_;                        // where the last save went
  // Off until chosen; the level and the time-out the dialog offers first.
  scope::Trigger trigger_{scope::TriggerEdge::Off, 128, 10.0};

  bool unloaded_ = false;
  int redrawCount_ = 0;

  // Last, so that a run still going is stopped before anything it reports to goes.
  QShortcut* stopKey_ = nullptr;  // Esc during a run or a log
  std::unique_ptr<RepeatRun> repeat_;
  // A log taken from the window: its thread, the last choice made, what the title tells.
  std::unique_ptr<LogRun> logRun_;
  std::optional<LogChoice> lastLog_;
  QTimer* logRedraw_ = nullptr;  // the rolling plot drawn at most every 40 ms
  QString logFileName_;
  int logIntervalMs_ = 0;
  std::int64_t logTaken_ = 0;
  std::int64_t logLate_ = 0;
  double logWorstLateMs_ = 0.0;
  // How the log waits for each deadline (tests put in virtual time).
  scope::LogWait logWait_ = scope::SleepUntil;
};

}  // namespace valomer::window
