// A stand-in for RealtimeKit (org.freedesktop.RealtimeKit1 on the bus that
// DBUS_SYSTEM_BUS_ADDRESS names), for tests and benchmarks. It answers the three properties
// and the two requests, writes one line per question to a record file, and can refuse or stall
// any of them. With --apply it does what it was asked to the caller's thread, as the real
// service does (SCHED_RR with SCHED_RESET_ON_FORK, or SCHED_OTHER at a nice value); that needs
// CAP_SYS_NICE. With --polkit it is instead a polkit authority that authorises everything,
// for running the real service on a private bus.
//
// Usage: realtime_kit_stand_in --record FILE [--max-priority N] [--rttime-max USEC]
//          [--min-nice N] [--refuse WHAT]... [--stall WHAT MS]... [--apply] [--polkit]
//   WHAT: properties, realtime or high. Prints "ready" on stdout once it owns its name, then
//   serves until it is ended by a signal.
//
// Record lines:
//   Get NAME
//   MakeThreadRealtime thread=TID priority=P caller=PID rttime=SOFT/HARD
//   MakeThreadHighPriority thread=TID nice=N caller=PID
//   applied | not applied: REASON          (with --apply, after a request it granted)
//   CheckAuthorization ACTION              (with --polkit)
// where caller is the process that sent the request and rttime its RLIMIT_RTTIME then, as
// /proc/PID/limits shows it.

#include <sched.h>
#include <sys/resource.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace {

struct Behaviour {
  std::string recordPath;
  std::int32_t maxPriority = 20;
  std::int64_t rttimeMaxUs = 200'000;
  std::int32_t minNice = -15;
  bool refuseProperties = false;
  bool refuseRealtime = false;
  bool refuseHigh = false;
  unsigned stallPropertiesMs = 0;
  unsigned stallRealtimeMs = 0;
  unsigned stallHighMs = 0;
  bool apply = false;
  bool polkit = false;
};

Behaviour behaviour;
std::FILE* record = nullptr;

void Record(const std::string& line) {
  std::fprintf(record, "%s\n", line.c_str());
  std::fflush(record);
}

void Stall(unsigned ms) {
  if (ms > 0) usleep(static_cast<useconds_t>(ms) * 1000);
}

// "Max realtime timeout      unlimited            unlimited            us" -> "unlimited/unlimited"
std::string RealtimeTimeLimitOf(pid_t pid) {
  std::ifstream limits("/proc/" + std::to_string(pid) + "/limits");
  std::string line;
  while (std::getline(limits, line)) {
    if (line.rfind("Max realtime timeout", 0) != 0) continue;
    char soft[32] = {};
    char hard[32] = {};
    if (std::sscanf(line.c_str() + 20, "%31s %31s", soft, hard) == 2) {
      return std::string(soft) + "/" + hard;
    }
  }
  return "?";
}

pid_t CallerOf(sd_bus_message* message) {
  sd_bus_creds* creds = nullptr;
  pid_t pid = 0;
  if (sd_bus_query_sender_creds(message, SD_BUS_CREDS_PID, &creds) >= 0) {
    sd_bus_creds_get_pid(creds, &pid);
  }
  sd_bus_creds_unref(creds);
  return pid;
}

void RecordApplied(bool applied) {
  Record(applied ? "applied" : std::string("not applied: ") + std::strerror(errno));
}

int Refuse(sd_bus_message* call) {
  return sd_bus_reply_method_errorf(call, SD_BUS_ERROR_ACCESS_DENIED, "Operation not permitted");
}

int OnGet(sd_bus_message* call) {
  const char* interface = nullptr;
  const char* name = nullptr;
  if (sd_bus_message_read(call, "ss", &interface, &name) < 0) return -EINVAL;
  Record(std::string("Get ") + name);
  Stall(behaviour.stallPropertiesMs);
  if (behaviour.refuseProperties) return Refuse(call);
  if (std::strcmp(name, "MaxRealtimePriority") == 0) {
    return sd_bus_reply_method_return(call, "v", "i", behaviour.maxPriority);
  }
  if (std::strcmp(name, "RTTimeUSecMax") == 0) {
    return sd_bus_reply_method_return(call, "v", "x", behaviour.rttimeMaxUs);
  }
  if (std::strcmp(name, "MinNiceLevel") == 0) {
    return sd_bus_reply_method_return(call, "v", "i", behaviour.minNice);
  }
  return sd_bus_reply_method_errorf(call, SD_BUS_ERROR_UNKNOWN_PROPERTY, "Unknown property %s",
                                    name);
}

int OnMakeThreadRealtime(sd_bus_message* call) {
  std::uint64_t thread = 0;
  std::uint32_t priority = 0;
  if (sd_bus_message_read(call, "tu", &thread, &priority) < 0) return -EINVAL;
  const pid_t caller = CallerOf(call);
  Record("MakeThreadRealtime thread=" + std::to_string(thread) +
         " priority=" + std::to_string(priority) + " caller=" + std::to_string(caller) +
         " rttime=" + RealtimeTimeLimitOf(caller));
  Stall(behaviour.stallRealtimeMs);
  if (behaviour.refuseRealtime) return Refuse(call);
  if (behaviour.apply) {
    sched_param param{};
    param.sched_priority = static_cast<int>(priority);
    RecordApplied(sched_setscheduler(static_cast<pid_t>(thread), SCHED_RR | SCHED_RESET_ON_FORK,
                                     &param) == 0);
  }
  return sd_bus_reply_method_return(call, "");
}

int OnMakeThreadHighPriority(sd_bus_message* call) {
  std::uint64_t thread = 0;
  std::int32_t nice = 0;
  if (sd_bus_message_read(call, "ti", &thread, &nice) < 0) return -EINVAL;
  Record("MakeThreadHighPriority thread=" + std::to_string(thread) +
         " nice=" + std::to_string(nice) + " caller=" + std::to_string(CallerOf(call)));
  Stall(behaviour.stallHighMs);
  if (behaviour.refuseHigh) return Refuse(call);
  if (behaviour.apply) {
    sched_param param{};
    const auto tid = static_cast<pid_t>(thread);
    RecordApplied(sched_setscheduler(tid, SCHED_OTHER | SCHED_RESET_ON_FORK, &param) == 0 &&
                  setpriority(PRIO_PROCESS, static_cast<id_t>(tid), nice) == 0);
  }
  return sd_bus_reply_method_return(call, "");
}

int OnCheckAuthorization(sd_bus_message* call) {
  // (sa{sv}) subject, then the action id.
  if (sd_bus_message_skip(call, "(sa{sv})") < 0) return -EINVAL;
  const char* action = nullptr;
  if (sd_bus_message_read(call, "s", &action) < 0) return -EINVAL;
  Record(std::string("CheckAuthorization ") + action);
  return sd_bus_reply_method_return(call, "(bba{ss})", 1, 0, 0);
}

int OnMessage(sd_bus_message* message, void* /*userdata*/, sd_bus_error* /*error*/) {
  if (behaviour.polkit) {
    if (sd_bus_message_is_method_call(message, "org.freedesktop.PolicyKit1.Authority",
                                      "CheckAuthorization") > 0) {
      return OnCheckAuthorization(message);
    }
    return 0;
  }
  if (sd_bus_message_is_method_call(message, "org.freedesktop.DBus.Properties", "Get") > 0) {
    return OnGet(message);
  }
  if (sd_bus_message_is_method_call(message, "org.freedesktop.RealtimeKit1",
                                    "MakeThreadRealtime") > 0) {
    return OnMakeThreadRealtime(message);
  }
  if (sd_bus_message_is_method_call(message, "org.freedesktop.RealtimeKit1",
                                    "MakeThreadHighPriority") > 0) {
    return OnMakeThreadHighPriority(message);
  }
  return 0;
}

[[noreturn]] void Usage() {
  std::fprintf(stderr,
               "usage: realtime_kit_stand_in --record FILE [--max-priority N] "
               "[--rttime-max USEC] [--min-nice N] [--refuse properties|realtime|high]... "
               "[--stall properties|realtime|high MS]... [--apply] [--polkit]\n");
  std::exit(2);
}

bool* RefusalOf(const std::string& what) {
  if (what == "properties") return &behaviour.refuseProperties;
  if (what == "realtime") return &behaviour.refuseRealtime;
  if (what == "high") return &behaviour.refuseHigh;
  Usage();
}

unsigned* StallOf(const std::string& what) {
  if (what == "properties") return &behaviour.stallPropertiesMs;
  if (what == "realtime") return &behaviour.stallRealtimeMs;
  if (what == "high") return &behaviour.stallHighMs;
  Usage();
}

void ParseArguments(int argc, char* argv[]) {
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    const auto next = [&]() -> std::string {
      if (i + 1 >= argc) Usage();
      return argv[++i];
    };
    if (option == "--record") {
      behaviour.recordPath = next();
    } else if (option == "--max-priority") {
      behaviour.maxPriority = std::stoi(next());
    } else if (option == "--rttime-max") {
      behaviour.rttimeMaxUs = std::stoll(next());
    } else if (option == "--min-nice") {
      behaviour.minNice = std::stoi(next());
    } else if (option == "--refuse") {
      *RefusalOf(next()) = true;
    } else if (option == "--stall") {
      unsigned* stall = StallOf(next());
      *stall = static_cast<unsigned>(std::stoul(next()));
    } else if (option == "--apply") {
      behaviour.apply = true;
    } else if (option == "--polkit") {
      behaviour.polkit = true;
    } else {
      Usage();
    }
  }
  if (behaviour.recordPath.empty()) Usage();
}

}  // namespace

int main(int argc, char* argv[]) {
  ParseArguments(argc, argv);
  record = std::fopen(behaviour.recordPath.c_str(), "a");
  if (record == nullptr) {
    std::perror(behaviour.recordPath.c_str());
    return 1;
  }
  const char* name =
      behaviour.polkit ? "org.freedesktop.PolicyKit1" : "org.freedesktop.RealtimeKit1";
  const char* object =
      behaviour.polkit ? "/org/freedesktop/PolicyKit1/Authority" : "/org/freedesktop/RealtimeKit1";
  sd_bus* bus = nullptr;
  sd_bus_slot* slot = nullptr;
  int r = sd_bus_open_system(&bus);
  if (r >= 0) r = sd_bus_add_object(bus, &slot, object, OnMessage, nullptr);
  if (r >= 0) r = sd_bus_request_name(bus, name, 0);
  if (r < 0) {
    std::fprintf(stderr, "realtime_kit_stand_in: %s\n", std::strerror(-r));
    return 1;
  }
  std::printf("ready\n");
  std::fflush(stdout);
  for (;;) {
    r = sd_bus_process(bus, nullptr);
    if (r < 0) break;
    if (r > 0) continue;
    r = sd_bus_wait(bus, UINT64_MAX);
    if (r < 0 && r != -EINTR) break;
  }
  sd_bus_slot_unref(slot);
  sd_bus_flush_close_unref(bus);
  return 0;
}
