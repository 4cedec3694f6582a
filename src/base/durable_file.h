#pragma once
// A file written where a kill or a power cut leaves what was written: made durable on request,
// and watched for losing its name (a folder removed under it, when what is written goes nowhere
// anyone can find). One file per platform (durable_file_linux.cpp, durable_file_windows.cpp).

#include <cstdio>
#include <string>

namespace valomer::base {

// Makes what was written to `file` durable (fflush, then fsync / _commit). False with errno set
// when the device refused it (e.g. the disk is full).
bool CommitToDisk(std::FILE* file);

// Whether `file` still has a name in a folder: false once it (or its folder) was removed. True
// where the system keeps an open file's folder from removal (Windows).
bool StillNamed(std::FILE* file);

// Opens the regular file at `path` (UTF-8) for writing from its start, emptied, or creates it;
// unbuffered, so that the caller's writes reach the system as they are made. nullptr with errno
// set when it cannot, and with EINVAL for what is there but no regular file (a device, a FIFO, a
// folder): nothing waits on it and nothing of it is touched.
std::FILE* OpenRegularFileEmptied(const std::string& path);

}  // namespace valomer::base
