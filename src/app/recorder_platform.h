#pragma once
// What the recorder needs of the operating system beyond the ports and the clock, one file per
// platform (recorder_platform_linux.cpp, recorder_platform_windows.cpp).

#include <atomic>
#include <cstdio>
#include <string>

namespace valomer::app {

// The signal that asked the recorder to stop: 0 while none did, else SIGINT or SIGTERM.
// A signal handler writes it, so it must be lock-free.
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

// From here on an interrupt (Ctrl+C) or a termination request sets `stop` and, once, `signal`
// (SIGINT for an interrupt, SIGTERM for the rest). The objects must outlive the process's use
// of them; a second interrupt ends the program at once, the way out of a call that hangs.
void CatchStopRequests(std::atomic<bool>& stop, std::atomic<int>& signal);

// Standard output takes bytes as they are (no newline translation), and a reader that goes away
// shows as a failed write (EPIPE) instead of ending the process before the lines are at rest.
void PrepareStandardOutput();

// Creates `path`, which must not exist yet, for writing bytes; nullptr with errno set when it
// cannot. The file gets the permissions a new file of the user's gets.
std::FILE* CreateNewFile(const std::string& path);

// Makes what was written to `file` durable before it is renamed into place. False with errno set
// when the device refused it (e.g. the disk is full).
bool CommitToDisk(std::FILE* file);

}  // namespace valomer::app
