#pragma once
// Writes the window's port calls into a readable log and passes each on to the services that
// were in use before (the system's router, so VALOMER_COM1 / VALOMER_COM2 decide what opens,
// the simulated module or nothing). Entries read like:
//
//   "open COM2"  "open COM1 failed"  "close COM2"  "COM2 TXD=1"  "no port RTS=0"
//
// A handle that never opened, or one already closed, is "no port", as the line routines see it.

#include <QStringList>
#include <map>

#include "module1.h"

namespace valomer::testing {

class PortLog : public link::PortServices {
 public:
  PortLog() : installed_(Module1::UsePortServices(*this)) {}
  PortLog(const PortLog&) = delete;
  PortLog& operator=(const PortLog&) = delete;

  link::Handle Open(const std::string& name) override {
    const link::Handle handle = Next().Open(name);
    const QString port = QString::fromStdString(name);
    if (handle > 0) open_[handle] = port;
    entries << (handle > 0 ? "open " + port : "open " + port + " failed");
    return handle;
  }
  void Close(link::Handle handle) override {
    entries << "close " + NameOf(handle);
    open_.erase(handle);
    Next().Close(handle);
  }
  void EscapeFunction(link::Handle handle, link::Escape code) override {
    entries << NameOf(handle) + " " + Text(code);
    Next().EscapeFunction(handle, code);
  }
  void GetModemStatus(link::Handle handle, std::uint32_t& status) override {
    Next().GetModemStatus(handle, status);
  }

  // The ports open now, by name.
  QStringList OpenPorts() const {
    QStringList names;
    for (const auto& entry : open_) names << entry.second;
    return names;
  }
  // The last value the log shows for one line ("TXD", "RTS", "DTR"): "1", "0", or "" if none.
  QString LastValue(const QString& line) const {
    for (auto it = entries.crbegin(); it != entries.crend(); ++it) {
      const qsizetype at = it->indexOf(" " + line + "=");
      if (at >= 0) return it->mid(at + line.size() + 2);
    }
    return {};
  }

  QStringList entries;

 private:
  QString NameOf(link::Handle handle) const {
    const auto found = open_.find(handle);
    return found == open_.end() ? QStringLiteral("no port") : found->second;
  }
  static QString Text(link::Escape code) {
    switch (code) {
      case link::Escape::SetRts: return QStringLiteral("RTS=1");
      case link::Escape::ClrRts: return QStringLiteral("RTS=0");
      case link::Escape::SetDtr: return QStringLiteral("DTR=1");
      case link::Escape::ClrDtr: return QStringLiteral("DTR=0");
      case link::Escape::SetBreak: return QStringLiteral("TXD=1");
      case link::Escape::ClrBreak: return QStringLiteral("TXD=0");
    }
    return QStringLiteral("?");
  }

  link::PortServices& Next() const { return installed_.Previous(); }

  std::map<link::Handle, QString> open_;
  Module1::ScopedPortServices installed_;
};

}  // namespace valomer::testing
