// A save that runs out of room half-way: the process's file-size limit (RLIMIT_FSIZE) makes
// every write past a few hundred bytes fail as a full disk would, without mounting anything.
// The earlier file of that name must come through whole, with no temporary one beside it.

#include <QFile>
#include <QTemporaryDir>
#include <csignal>
#include <memory>
#include <sys/resource.h>

#include "saving_rig.h"

using valomer::testing::Entry;
using valomer::testing::SavingRig;
using valomer::testing::TreeBelow;

namespace {

// While it lives, no file of this process may grow past `bytes`; a write that would fails
// with EFBIG instead of raising SIGXFSZ.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &previous_);
    previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = previous_;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &previous_);
    std::signal(SIGXFSZ, previousHandler_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit previous_{};
  void (*previousHandler_)(int);
};

}  // namespace

Q_DECLARE_METATYPE(Entry)

class RecordSavingPosixTest : public QObject {
  Q_OBJECT

 private slots:
  void fullDiskKeepsTheEarlierFile_data() {
    QTest::addColumn<Entry>("entry");
    QTest::newRow("CSV") << Entry::SaveCsv;
    QTest::newRow("PNG") << Entry::SavePng;
  }
  void fullDiskKeepsTheEarlierFile() {
    QFETCH(Entry, entry);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    SavingRig rig("/nonexistent/valomer-test/COM1", "sim:wave=noise,amp=120");
    rig.TakeRecord(5);  // 550 samples: some 5 kB of CSV, more of noisy picture
    const QString path = dir.filePath(QStringLiteral("earlier"));
    QFile earlier(path);
    QVERIFY(earlier.open(QIODevice::WriteOnly));
    earlier.write("an earlier record\n");
    earlier.close();
    const QStringList before = TreeBelow(dir.path());
    rig.Seam().saveAnswer = path;

    {
      const FileSizeLimit limit(256);
      rig.Action(entry)->trigger();
    }

    QCOMPARE(rig.Seam().boxes.size(), std::size_t{1});
    QVERIFY2(rig.Seam().boxes.front().prompt.contains(path), qPrintable(rig.Seam().boxes.front().prompt));
    QCOMPARE(TreeBelow(dir.path()), before);
    QVERIFY(earlier.open(QIODevice::ReadOnly));
    QCOMPARE(earlier.readAll(), QByteArray("an earlier record\n"));
  }
};

QTEST_MAIN(RecordSavingPosixTest)
#include "record_saving_posix_test.moc"
