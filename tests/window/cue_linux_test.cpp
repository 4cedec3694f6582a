// The cues on Linux, on a machine that may have no sound at all (no server, no card): whatever
// the file and whatever the machine, a cue returns at once and the program's standard error
// stays its own (ALSA, asked for a card that is not there, writes lines of its own there).

#include <unistd.h>

#include <QApplication>
#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>
#include <cstdio>
#include <functional>

#include "allgemein.h"
#include "desktop_seam.h"

namespace {

// Everything written to file descriptor 2 while `act` runs, by this code or by any library.
QByteArray StandardErrorOf(const std::function<void()>& act) {
  QTemporaryFile capture;
  if (!capture.open()) return QByteArrayLiteral("(no file to capture standard error in)");
  std::fflush(stderr);
  const int saved = dup(STDERR_FILENO);
  dup2(capture.handle(), STDERR_FILENO);
  act();
  std::fflush(stderr);
  dup2(saved, STDERR_FILENO);
  close(saved);
  capture.seek(0);
  return capture.readAll();
}

void WriteFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly));
  QCOMPARE(file.write(bytes), qint64{bytes.size()});
}

}  // namespace

class CueLinuxTest : public QObject {
  Q_OBJECT

 private slots:
  // Files that cannot be played give 0, the real cues 1 where there is sound output and 0 where
  // there is none; not one line on standard error either way, first cue or a repeated one.
  void playbackLeavesStandardErrorQuiet() {
    QTemporaryDir dir;
    const QString missing = dir.filePath(QStringLiteral("missing.wav"));
    const QString foreign = dir.filePath(QStringLiteral("foreign.wav"));
    const QString undecodable = dir.filePath(QStringLiteral("undecodable.wav"));
    WriteFile(foreign, "not a wave file at all");
    // A wave file's first twelve bytes over data that is none.
    WriteFile(undecodable, QByteArray("RIFF\x24\x00\x00\x00WAVE", 12) + QByteArray(40, '\x7f'));

    std::int32_t results[5] = {-1, -1, -1, -1, -1};
    const QByteArray written = StandardErrorOf([&] {
      results[0] = valomer::window::PlayWaveFile(Allgemein::CuePath(QStringLiteral("6.wav")));
      results[1] = valomer::window::PlayWaveFile(Allgemein::CuePath(QStringLiteral("3.wav")));
      results[2] = valomer::window::PlayWaveFile(missing);
      results[3] = valomer::window::PlayWaveFile(foreign);
      results[4] = valomer::window::PlayWaveFile(undecodable);
      QTest::qWait(50);  // let a playing cue's thread start, if there is sound output
    });
    QCOMPARE(QString::fromLocal8Bit(written), QString());
    QVERIFY2(results[0] == 0 || results[0] == 1, "6.wav");
    QCOMPARE(results[1], results[0]);  // the same machine plays both or neither
    QCOMPARE(results[2], 0);
    QCOMPARE(results[3], 0);
    QCOMPARE(results[4], 0);
  }
};

QTEST_MAIN(CueLinuxTest)
#include "cue_linux_test.moc"
