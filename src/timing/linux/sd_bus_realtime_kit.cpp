// How it works
//
// RealtimeKit over libsystemd's sd-bus (the README of this folder tells why sd-bus). Each
// conversation opens its own connection to the system bus (sd_bus_open_system, which honours
// DBUS_SYSTEM_BUS_ADDRESS), makes its calls one after the other, and closes the connection
// without flushing. Nothing is shared between conversations or threads, so sd-bus's rule that a
// connection belongs to one thread is kept trivially.
//
// Every call is sent asynchronously and the connection is then driven by hand
// (sd_bus_process, and sd_bus_wait with the time left): so one deadline bounds the whole
// conversation, the connection's authentication and Hello included, which sd_bus_call would
// wait for without a bound of ours. The socket is non-blocking and opened close-on-exec.
//
// A conversation may be kept for the rest of a run, to ask again for the realtime class after
// the thread stepped out of it (SendThreadRealtime): that request is written at once and its
// answer taken in later, at a look that costs one non-blocking read (Answer(0)), so that the
// capture's thread never waits on the service inside a slot. It has a time-out of its own; the
// conversation's deadline bounds only the calls made before the run's clock starts.

#include <systemd/sd-bus.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <type_traits>

#include "realtime_kit.h"

namespace valomer::timing {

namespace {

constexpr const char* kService = "org.freedesktop.RealtimeKit1";
constexpr const char* kObject = "/org/freedesktop/RealtimeKit1";
constexpr const char* kInterface = "org.freedesktop.RealtimeKit1";
constexpr std::int64_t kNsPerUs = 1000;

std::int64_t MonotonicNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

struct MessageUnref {
  void operator()(sd_bus_message* message) const { sd_bus_message_unref(message); }
};
using Message = std::unique_ptr<sd_bus_message, MessageUnref>;

// The error names that say the service is not there to answer, or that the answer will not
// come; every other error is the service's (or the bus's) refusal.
KitReply ReplyOfError(const char* name) {
  if (name == nullptr) return KitReply::Refused;
  for (const char* absent : {"org.freedesktop.DBus.Error.ServiceUnknown",
                             "org.freedesktop.DBus.Error.NameHasNoOwner",
                             "org.freedesktop.DBus.Error.Disconnected"}) {
    if (std::strcmp(name, absent) == 0) return KitReply::Absent;
  }
  for (const char* late : {"org.freedesktop.DBus.Error.Timeout",
                           "org.freedesktop.DBus.Error.NoReply"}) {
    if (std::strcmp(name, late) == 0) return KitReply::TimedOut;
  }
  return KitReply::Refused;
}

// Reads one integer of the given D-Bus type into `value`; an unsigned one past the int64 range
// is capped at its largest value.
template <typename Wire>
bool ReadBasic(sd_bus_message* reply, char type, std::int64_t& value) {
  Wire wire{};
  if (sd_bus_message_read_basic(reply, type, &wire) <= 0) return false;
  constexpr auto kLargest = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if constexpr (std::is_unsigned_v<Wire>) {
    value = static_cast<std::int64_t>(std::min<std::uint64_t>(wire, kLargest));
  } else {
    value = wire;
  }
  return true;
}

// Reads an integer inside a variant, whichever integer type the service chose.
bool ReadIntegerVariant(sd_bus_message* reply, std::int64_t& value) {
  char type = 0;
  const char* contents = nullptr;
  if (sd_bus_message_peek_type(reply, &type, &contents) <= 0 || type != SD_BUS_TYPE_VARIANT ||
      contents == nullptr || std::strlen(contents) != 1) {
    return false;
  }
  if (sd_bus_message_enter_container(reply, SD_BUS_TYPE_VARIANT, contents) <= 0) return false;
  bool read = false;
  switch (contents[0]) {
    case SD_BUS_TYPE_INT32:
      read = ReadBasic<std::int32_t>(reply, SD_BUS_TYPE_INT32, value);
      break;
    case SD_BUS_TYPE_UINT32:
      read = ReadBasic<std::uint32_t>(reply, SD_BUS_TYPE_UINT32, value);
      break;
    case SD_BUS_TYPE_INT64:
      read = ReadBasic<std::int64_t>(reply, SD_BUS_TYPE_INT64, value);
      break;
    case SD_BUS_TYPE_UINT64:
      read = ReadBasic<std::uint64_t>(reply, SD_BUS_TYPE_UINT64, value);
      break;
    default:
      break;
  }
  return read;
}

class SdBusRealtimeKit final : public RealtimeKit {
 public:
  explicit SdBusRealtimeKit(std::int64_t budgetNs) : deadlineNs_(MonotonicNs() + budgetNs) {
    if (sd_bus_open_system(&bus_) < 0) bus_ = nullptr;
  }
  ~SdBusRealtimeKit() override {
    sd_bus_slot_unref(request_.slot);
    sd_bus_message_unref(request_.reply);
    sd_bus_close_unref(bus_);
  }
  SdBusRealtimeKit(const SdBusRealtimeKit&) = delete;
  SdBusRealtimeKit& operator=(const SdBusRealtimeKit&) = delete;

  KitNumber Property(const char* name) override {
    Message call = NewCall("org.freedesktop.DBus.Properties", "Get");
    if (call == nullptr || sd_bus_message_append(call.get(), "ss", kInterface, name) < 0) {
      return {KitReply::Absent, 0};
    }
    Message reply;
    const KitReply outcome = Call(call.get(), reply);
    if (outcome != KitReply::Done) return {outcome, 0};
    KitNumber number{KitReply::Done, 0};
    if (!ReadIntegerVariant(reply.get(), number.value)) number.reply = KitReply::Refused;
    return number;
  }

  KitReply MakeThreadRealtime(std::uint64_t thread, std::uint32_t priority) override {
    return CallOnThread("MakeThreadRealtime", "tu", thread, priority);
  }

  KitReply MakeThreadHighPriority(std::uint64_t thread, std::int32_t nice) override {
    return CallOnThread("MakeThreadHighPriority", "ti", thread, nice);
  }

  void SendThreadRealtime(std::uint64_t thread, std::uint32_t priority,
                          std::int64_t answerNs) override {
    if (request_.slot != nullptr) return;  // one at a time
    requestFailure_.reset();
    Message call = NewCall(kInterface, "MakeThreadRealtime");
    const auto answerUs =
        static_cast<std::uint64_t>(std::max<std::int64_t>(answerNs / kNsPerUs, 1));
    if (call == nullptr || sd_bus_message_append(call.get(), "tu", thread, priority) < 0 ||
        sd_bus_call_async(bus_, &request_.slot, call.get(), OnReply, &request_, answerUs) < 0) {
      requestFailure_ = KitReply::Absent;
      return;
    }
    // Written now if the socket takes it (a message this small it does), so that the service
    // works on it while the caller goes on.
    ProcessWithoutWaiting();
  }

  std::optional<KitReply> Answer(std::int64_t waitNs) override {
    if (request_.slot == nullptr) {
      const std::optional<KitReply> failure = requestFailure_;
      requestFailure_.reset();
      return failure;
    }
    std::optional<KitReply> answer = Drive(request_, MonotonicNs() + waitNs);
    if (!answer) return std::nullopt;
    sd_bus_slot_unref(request_.slot);
    request_.slot = nullptr;
    if (*answer == KitReply::Done) answer = ReplyOf(request_.reply);
    sd_bus_message_unref(request_.reply);
    request_.reply = nullptr;
    return answer;
  }

 private:
  // A call in flight, and its answer once it has come.
  struct Pending {
    sd_bus_slot* slot = nullptr;
    sd_bus_message* reply = nullptr;
  };

  // A request about one thread with one number (`types`: the thread's "t" and the number's
  // type), whose answer says only whether it was carried out.
  template <typename Number>
  KitReply CallOnThread(const char* member, const char* types, std::uint64_t thread, Number number) {
    Message call = NewCall(kInterface, member);
    if (call == nullptr || sd_bus_message_append(call.get(), types, thread, number) < 0) {
      return KitReply::Absent;
    }
    Message reply;
    return Call(call.get(), reply);
  }

  Message NewCall(const char* interface, const char* member) {
    if (bus_ == nullptr) return nullptr;
    sd_bus_message* call = nullptr;
    if (sd_bus_message_new_method_call(bus_, &call, kService, kObject, interface, member) < 0) {
      return nullptr;
    }
    return Message(call);
  }

  static int OnReply(sd_bus_message* reply, void* userdata, sd_bus_error* /*error*/) {
    static_cast<Pending*>(userdata)->reply = sd_bus_message_ref(reply);
    return 1;
  }

  // Done for a plain answer, else what its error says.
  static KitReply ReplyOf(sd_bus_message* reply) {
    if (sd_bus_message_is_method_error(reply, nullptr) > 0) {
      return ReplyOfError(sd_bus_message_get_error(reply)->name);
    }
    return KitReply::Done;
  }

  // Whatever can be written goes out, and whatever has come is taken in, without waiting.
  void ProcessWithoutWaiting() {
    while (sd_bus_process(bus_, nullptr) > 0) {
    }
  }

  // Drives the connection until `pending` has its answer (Done: it is in pending.reply) or the
  // connection fails (Absent), or until `deadlineNs` (nothing).
  std::optional<KitReply> Drive(Pending& pending, std::int64_t deadlineNs) {
    while (pending.reply == nullptr) {
      const int processed = sd_bus_process(bus_, nullptr);
      // A refused connection, a failed authentication, a lost bus.
      if (processed < 0) return KitReply::Absent;
      if (processed > 0) continue;
      const std::int64_t leftUs = (deadlineNs - MonotonicNs()) / kNsPerUs;
      if (leftUs <= 0) return std::nullopt;
      const int waited = sd_bus_wait(bus_, static_cast<std::uint64_t>(leftUs));
      if (waited < 0 && waited != -EINTR) return KitReply::Absent;
    }
    return KitReply::Done;
  }

  KitReply Call(sd_bus_message* call, Message& reply) {
    const std::int64_t leftUs = (deadlineNs_ - MonotonicNs()) / kNsPerUs;
    if (leftUs <= 0) return KitReply::TimedOut;
    Pending pending;
    if (sd_bus_call_async(bus_, &pending.slot, call, OnReply, &pending,
                          static_cast<std::uint64_t>(leftUs)) < 0) {
      return KitReply::Absent;
    }
    const std::optional<KitReply> outcome = Drive(pending, deadlineNs_);
    // Dropping the slot cancels a call still in flight: a late answer is then thrown away.
    sd_bus_slot_unref(pending.slot);
    reply.reset(pending.reply);
    if (!outcome) return KitReply::TimedOut;
    return *outcome == KitReply::Done ? ReplyOf(reply.get()) : *outcome;
  }

  std::int64_t deadlineNs_;
  sd_bus* bus_ = nullptr;
  Pending request_;  // the request sent by SendThreadRealtime
  std::optional<KitReply> requestFailure_;  // it could not even be sent
};

class SystemBusConnector final : public RealtimeKitConnector {
 public:
  std::unique_ptr<RealtimeKit> Connect(std::int64_t budgetNs) override {
    return std::make_unique<SdBusRealtimeKit>(budgetNs);
  }
};

}  // namespace

RealtimeKitConnector& SystemBusRealtimeKit() {
  static SystemBusConnector connector;
  return connector;
}

}  // namespace valomer::timing
