#pragma once
// What the recorder needs of the operating system beyond the ports and the clock, one file per
// platform (recorder_platform_linux.cpp, recorder_platform_windows.cpp).

#include <atomic>
#include <cstdio>
#include <string>

namespace valomer::app {

// The signal that asked the recorder to stop: 0 while none did, else SIGINT, SIGTERM or SIGHUP.
// A signal handler writes it, so it must be lock-free.
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

// From here on an interrupt (Ctrl+C), a termination request or a hang-up (the terminal closed)
// sets `stop` and, once, `signal` (SIGINT, SIGTERM or SIGHUP; on Windows SIGINT for Ctrl+C and
// SIGTERM for the rest). A signal that the parent set to be ignored (nohup, a background job of
// a shell without job control) stays ignored. The objects must outlive the process's use of
// them; a second signal of the same kind ends the program at once, the way out of a call that
// hangs.
void CatchStopRequests(std::atomic<bool>& stop, std::atomic<int>& signal);

// Standard output takes bytes as they are (no newline translation); a reader that goes away
// shows as a failed write (EPIPE), and a file-size limit (ulimit -f, a quota) as one that fails
// with EFBIG, instead of either ending the process before the lines are at rest.
void PrepareOutput();

// Creates `path`, which must not exist yet, for writing bytes; nullptr with errno set when it
// cannot. The file gets the permissions a new file of the user's gets.
std::FILE* CreateNewFile(const std::string& path);

// Opens what exists at `path` for writing, neither creating nor truncating it; with `append`,
// each write goes to its end. nullptr with errno set when the user may not write it.
std::FILE* OpenExisting(const std::string& path, bool append);

// Whether the link `path` is one of the process file system's links to an open file
// (/proc/self/fd/N, hence /dev/stdout and /dev/fd/N): what it names is written directly, never
// replaced by another file.
bool IsOpenFileLink(const std::string& path);

// The open file that such a link names, for writing: one of the recorder's own descriptors is
// shared (a pipe or socket cannot be opened anew, and a file goes on where the shell left it);
// another process's file is opened. nullptr with errno set when it cannot be.
std::FILE* OpenThroughOpenFileLink(const std::string& path);

// Makes what was written to `file` durable before it is renamed into place. False with errno set
// when the device refused it (e.g. the disk is full).
bool CommitToDisk(std::FILE* file);

}  // namespace valomer::app
