// Choosing the ports from the window: an entry of the plot area's context menu opens the port
// dialog, and the choice goes into the user's settings file, where both programs find it at
// their next open of the port (link/system_ports). The port in use is then opened afresh, so
// that the choice counts at once.
//
// The file is written whole or not at all (QSaveFile: a temporary file beside it, renamed over
// it once complete). Only the lines of the ports whose field was changed are rewritten; the
// user's other lines and comments stay as they were.

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <map>
#include <string>

#include "main_form.h"
#include "operator_seam.h"
#include "port_state_text.h"
#include "save_failure.h"
#include "system_ports.h"

namespace valomer::window {
namespace {

// The link layer's text (paths, device names, the settings file's lines) is UTF-8 on every
// platform; QFile's encodeName would be the ANSI code page on Windows.
QString FromLocal(const std::string& text) { return QString::fromStdString(text); }
std::string ToLocal(const QString& text) { return text.toStdString(); }

QString Native(const QString& path) { return QDir::toNativeSeparators(path); }

// The folders down to the file that are missing, made readable by their owner alone, as the
// desktop's own configuration folder is. Why one could not be made, in Slovene; an empty text
// when all are there.
QString MakeFolders(const QString& filePath) {
  const QString folder = QFileInfo(filePath).absolutePath();
  for (const QString& each : {QFileInfo(folder).absolutePath(), folder}) {
    if (QFileInfo(each).isDir()) continue;
    if (QDir().mkdir(each, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner)) continue;
    const QFileInfo made(each);
    const QString parentWhy = UnwritableFolder(made.absolutePath());
    const QString why = made.exists()    ? QStringLiteral(": na njenem mestu je datoteka")
                        : !parentWhy.isEmpty() ? QStringLiteral(": ") + parentWhy
                                               : QString();
    return QStringLiteral("mape %1 ni bilo mogoče narediti%2").arg(Native(each), why);
  }
  return {};
}

}  // namespace

void MainForm::ChoosePorts() {
  const std::string path = link::PortSettingsPath(link::ProcessEnvironment);
  if (path.empty()) {
    Say(QStringLiteral("Nastavitve vrat ni kam shraniti: domača mapa ni znana."), kStyleOk);
    return;
  }
  const QString filePath = FromLocal(path);
  // A file that is there but refused (a link in a circle, say) is not written over either: the
  // user's lines in it would be lost.
  const link::PortSettingsFile settings = link::LoadPortSettings(path);
  if (settings.state == link::PortSettingsFile::State::Refused) {
    Say(QStringLiteral("Nastavitve vrat ni bilo mogoče prebrati:\n%1").arg(QDir::toNativeSeparators(filePath)),
        kStyleOk);
    return;
  }
  const std::string& text = settings.text;

  PortQuestion question;
  question.current = {FromLocal(link::PortSetting(text, "COM1").value_or("")),
                      FromLocal(link::PortSetting(text, "COM2").value_or(""))};
  for (const link::PortCandidate& candidate : link::PortCandidates()) {
    QString label = FromLocal(candidate.label);
    if (candidate.clockedByAdapter) label += QStringLiteral(" — vmesnik FTDI: takt 0,2 ms drži sam");
    question.candidates.append({label, FromLocal(candidate.device)});
  }
  question.portStates = {PortStateLine("COM1"), PortStateLine("COM2")};
  question.settingsPath = QDir::toNativeSeparators(filePath);
  for (const char* variable : {"VALOMER_COM1", "VALOMER_COM2"}) {
    if (link::ProcessEnvironment(variable)) question.overridingVariables << QString::fromLatin1(variable);
  }
  const std::optional<PortChoice> choice = CurrentOperatorSeam().AskPorts(question);
  if (!choice) return;  // cancelled

  // An emptied field takes the port's line out: the platform's own port again.
  link::PortValues changed;
  const auto note = [&changed](const char* port, const QString& before, const QString& after) {
    if (after == before) return;
    changed[port] = after.isEmpty() ? std::nullopt : std::optional(ToLocal(after));
  };
  note("COM1", question.current.com1, choice->com1.trimmed());
  note("COM2", question.current.com2, choice->com2.trimmed());
  if (changed.empty()) return;
  const std::optional<std::string> updated = link::WithPortSettings(text, changed);
  if (!updated) {
    Say(QStringLiteral("Ime naprave ne sme vsebovati kontrolnih znakov."), kStyleOk);
    return;
  }
  QSaveFile file(filePath);
  const QByteArray content = QByteArray::fromStdString(*updated);
  QString reason = MakeFolders(filePath);
  if (reason.isEmpty() && !(file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) &&
                            file.write(content) == content.size() && file.commit())) {
    reason = SaveFailure(file, filePath);
    file.cancelWriting();
  }
  if (!reason.isEmpty()) {
    Say(QStringLiteral("Nastavitve vrat ni bilo mogoče shraniti:\n%1\n\n%2").arg(Native(filePath), reason), kStyleOk);
    return;
  }

  // The checked box's port anew, as a click on the box opens it; with neither checked (neither
  // opened at start-up), COM2, the module's usual port.
  if (Check1->isChecked()) {
    Check1_Click();
  } else if (Check2->isChecked()) {
    Check2_Click();
  } else {
    Check2->setChecked(true);
  }
}

}  // namespace valomer::window
