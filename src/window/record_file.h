#pragma once
// The file a user chose to open as a record, read without waiting on anything: only a regular
// file (after its links are followed) is read. A FIFO would hold the open until some process
// writes into it, a device the read until it sends, and the window would neither repaint nor
// end on a termination signal meanwhile, its module left powered; a folder is no file.

#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>
#include <string_view>
#include <variant>

namespace valomer::window {

// Why the chosen file was not read.
struct FileRefusal {
  // True where the path names no regular file: `reason` says what it names instead, as the
  // end of "to ni navadna datoteka, temveč …" ("cev (FIFO)", "znakovna naprava", "mapa").
  // False where it could not be opened or read: `reason` is the system's.
  bool notAFile = false;
  QString reason;
};

// The first `most` bytes of the regular file at `path`, or why not.
std::variant<QByteArray, FileRefusal> ReadRegularFile(const QString& path, qint64 most);

// The regular file at `path` handed to `take` a piece at a time, in order, until it ends or
// `take` says false (it has read enough); why not, where it could not be read. A log of a
// day is read so, never held whole.
std::optional<FileRefusal> ReadRegularFileInPieces(const QString& path,
                                                   const std::function<bool(std::string_view)>& take);

}  // namespace valomer::window
