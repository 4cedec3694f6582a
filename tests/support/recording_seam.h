#pragma once
// The operator seam for tests: answers every message box and every file question at once and
// records every box, cue and question, in order.

#include <QString>
#include <functional>
#include <optional>
#include <vector>

#include "operator_seam.h"

namespace valomer::testing {

class RecordingSeam : public window::OperatorSeam {
 public:
  struct Box {
    QString prompt;
    int style;
    std::optional<QString> title;
  };

  RecordingSeam() : installed_(window::UseOperatorSeam(*this)) {}
  RecordingSeam(const RecordingSeam&) = delete;
  RecordingSeam& operator=(const RecordingSeam&) = delete;

  void ShowMessage(const QString& prompt, int style, const std::optional<QString>& title) override {
    boxes.push_back({prompt, style, title});
    if (onBox) onBox(boxes.back());
  }
  std::int32_t PlaySound(const QString& path) override {
    cues.push_back(path);
    return 1;
  }
  QString AskSaveFileName(const QString& title, const QString& suggestedPath, const QString& filter) override {
    saveQuestions.push_back({title, suggestedPath, filter});
    return saveAnswer;
  }

  QString AskOpenFileName(const QString& title, const QString& folder, const QString& filter) override {
    openQuestions.push_back({title, folder, filter});
    return openAnswer;
  }

  std::optional<window::PortChoice> AskPorts(const window::PortQuestion& question) override {
    portQuestions.push_back(question);
    return portAnswer;
  }

  std::optional<scope::Trigger> AskTrigger(const scope::Trigger& current) override {
    triggerQuestions.push_back(current);
    return triggerAnswer;
  }

  std::optional<window::LogChoice> AskLog(const window::LogChoice& proposed) override {
    logQuestions.push_back(proposed);
    return logAnswer;
  }

  struct SaveQuestion {
    QString title;
    QString suggestedPath;
    QString filter;
  };

  std::vector<Box> boxes;
  std::vector<QString> cues;
  std::vector<SaveQuestion> saveQuestions;
  // The path the "operator" chooses for every save; empty cancels.
  QString saveAnswer;
  // Each open question: its title, the folder it starts in (as suggestedPath) and its filter.
  std::vector<SaveQuestion> openQuestions;
  // The path the "operator" chooses for every open; empty cancels.
  QString openAnswer;
  std::vector<window::PortQuestion> portQuestions;
  // The ports the "operator" chooses in the port dialog; none cancels.
  std::optional<window::PortChoice> portAnswer;
  std::vector<scope::Trigger> triggerQuestions;
  // The trigger the "operator" chooses in the trigger dialog; none cancels.
  std::optional<scope::Trigger> triggerAnswer;
  std::vector<window::LogChoice> logQuestions;
  // What the "operator" chooses in the log dialog; none cancels.
  std::optional<window::LogChoice> logAnswer;
  // Runs while a box is "open", before it is dismissed: lets a test look at the state then.
  std::function<void(const Box&)> onBox;

 private:
  window::ScopedOperatorSeam installed_;
};

}  // namespace valomer::testing
