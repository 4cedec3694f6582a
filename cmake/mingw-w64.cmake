# Cross-compiling for 64-bit Windows with Debian's mingw-w64 (package g++-mingw-w64-x86-64).
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DVALOMER_WINDOW=OFF ...
# The executables link the compiler's own libraries (libgcc, libstdc++, winpthread) statically,
# so they run under Wine or on Windows without DLLs next to them.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VALOMER_MINGW_TRIPLE x86_64-w64-mingw32)
# Debian ships two thread models. GoogleTest needs std::mutex, which GCC 12 offers only in the
# posix one (on winpthread).
set(CMAKE_C_COMPILER   ${VALOMER_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VALOMER_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER  ${VALOMER_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${VALOMER_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# -static takes the static archives of the compiler's libraries; the Windows DLLs are still
# reached through their import libraries, as always.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Test programs are not run at build time (there is no Windows to run them on): GoogleTest's
# test discovery waits until ctest runs, which is on Windows or through scripts/wine-tests.sh.
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
