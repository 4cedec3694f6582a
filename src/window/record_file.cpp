// A chosen file's first bytes, on top of each system's reading in pieces.

#include <algorithm>

#include "record_file.h"

namespace valomer::window {

std::variant<QByteArray, FileRefusal> ReadRegularFile(const QString& path, qint64 most) {
  QByteArray bytes;
  const std::optional<FileRefusal> refusal = ReadRegularFileInPieces(path, [&bytes, most](std::string_view piece) {
    const qint64 wanted = std::min<qint64>(static_cast<qint64>(piece.size()), most - bytes.size());
    bytes.append(piece.data(), static_cast<qsizetype>(wanted));
    return bytes.size() < most;
  });
  if (refusal) return *refusal;
  return bytes;
}

}  // namespace valomer::window
