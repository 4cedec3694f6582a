#pragma once
// What the recorder needs of the operating system beyond the ports and the clock, one file per
// platform (recorder_platform_linux.cpp, recorder_platform_windows.cpp).

#include <cstdio>
#include <string>

#include "durable_file.h"

namespace valomer::app {

// Standard output takes bytes as they are (no newline translation), and a reader that goes away
// shows as a failed write (EPIPE) instead of ending the process before the lines are at rest.
// (The stop signals and the file-size limit are the scope layer's stop_signals.h.)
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

// Making a file durable and seeing it lose its name are the base layer's (durable_file.h).
using base::CommitToDisk;
using base::StillNamed;

}  // namespace valomer::app
