// Opening what is no regular file: a FIFO, which holds an open until some process writes into
// it, a device, which holds a read until it sends (a link to /dev/ptmx: a terminal no one
// writes to; no device node is made), and a folder. Each is refused at once in the opening's
// box naming what it is, and the window stays as it was. A guard ends the test program with a
// line naming the file if the opening has not returned in a minute, rather than hang.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <sys/stat.h>
#include <thread>

#include "main_form_access.h"
#include "saving_rig.h"

using valomer::testing::Entry;
using valomer::testing::SavingRig;
using Access = valomer::testing::MainFormAccess;

namespace {

// While it lives, a thread that ends the process, naming what it waited for, should the
// program not come back from `what` within the time.
class HangGuard {
 public:
  HangGuard(QByteArray what, std::chrono::seconds within)
      : what_(std::move(what)), thread_([this, within] {
          std::unique_lock lock(mutex_);
          if (!cv_.wait_for(lock, within, [this] { return done_; })) {
            std::fprintf(stderr, "FAIL: %s did not return within %lld s: it waits on the file\n", what_.constData(),
                         static_cast<long long>(within.count()));
            std::fflush(stderr);
            std::_Exit(1);
          }
        }) {}
  ~HangGuard() {
    {
      const std::lock_guard lock(mutex_);
      done_ = true;
    }
    cv_.notify_one();
    thread_.join();
  }
  HangGuard(const HangGuard&) = delete;
  HangGuard& operator=(const HangGuard&) = delete;

 private:
  QByteArray what_;
  std::mutex mutex_;
  std::condition_variable cv_;
  bool done_ = false;
  std::thread thread_;
};

}  // namespace

class RecordOpeningPosixTest : public QObject {
  Q_OBJECT

 private slots:
  void refusesWhatIsNoRegularFile_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("says");
    QTest::newRow("a FIFO") << "fifo" << QStringLiteral("to ni navadna datoteka, temveč cev (FIFO).");
    QTest::newRow("a link to a FIFO") << "link to fifo" << QStringLiteral("to ni navadna datoteka, temveč cev (FIFO).");
    QTest::newRow("a link to a terminal that never sends")
        << "link to /dev/ptmx" << QStringLiteral("to ni navadna datoteka, temveč znakovna naprava.");
    QTest::newRow("a folder") << "folder" << QStringLiteral("to ni navadna datoteka, temveč mapa.");
  }
  void refusesWhatIsNoRegularFile() {
    QFETCH(QString, kind);
    QFETCH(QString, says);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("r.csv"));
    const QString fifo = dir.filePath(QStringLiteral("fifo"));
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    if (kind == "fifo") {
      QVERIFY(QFile::rename(fifo, path));
    } else if (kind == "link to fifo") {
      QVERIFY(QFile::link(fifo, path));
    } else if (kind == "link to /dev/ptmx") {
      if (!QFileInfo(QStringLiteral("/dev/ptmx")).exists()) QSKIP("no /dev/ptmx here");
      QVERIFY(QFile::link(QStringLiteral("/dev/ptmx"), path));
    } else {
      QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("r.csv")));
    }

    SavingRig rig("/nonexistent/valomer-test/COM1", "sim:wave=sine,freq=7");
    rig.TakeRecord(4);
    const auto store = Access::Samples(rig.Form());
    const QString title = rig.Form().windowTitle();
    rig.Seam().openAnswer = path;
    {
      const HangGuard guard("opening " + kind.toUtf8(), std::chrono::seconds(60));
      rig.Action(Entry::OpenCsv)->trigger();
    }
    QCOMPARE(rig.Seam().boxes.size(), std::size_t{1});
    const auto& box = rig.Seam().boxes[0];
    QCOMPARE(box.title, std::optional<QString>(QStringLiteral("Odpri meritev")));
    QCOMPARE(box.prompt, QStringLiteral("Datoteka ") + QDir::toNativeSeparators(path) +
                             QStringLiteral(" ni meritev Valomerja: ") + says);
    QVERIFY(Access::Samples(rig.Form()) == store);
    QCOMPARE(rig.Form().windowTitle(), title);
  }
};

QTEST_MAIN(RecordOpeningPosixTest)
#include "record_opening_posix_test.moc"
