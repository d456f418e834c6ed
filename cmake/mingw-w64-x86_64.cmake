# Cross-compiles for 64-bit Windows with Debian's mingw-w64 and runs what it builds under
# Wine:  cmake -S . -B build-windows --toolchain cmake/mingw-w64-x86_64.cmake
# (or the "windows" preset). A Qt for Windows given in CMAKE_PREFIX_PATH is found as well.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(mingw_triple x86_64-w64-mingw32)
# The -posix compilers: the win32 thread model has no std::thread.
set(CMAKE_C_COMPILER ${mingw_triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${mingw_triple}-g++-posix)
set(CMAKE_RC_COMPILER ${mingw_triple}-windres)

# Libraries and packages come from the cross compiler's own folder or from a prefix named
# here, never from the build machine's /usr, whose libraries are for Linux.
set(CMAKE_FIND_ROOT_PATH /usr/${mingw_triple} ${CMAKE_PREFIX_PATH})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The C and C++ runtimes and winpthread are linked in, so that a program needs only the
# DLLs every Windows has.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)

# Tests, and the listing of the tests in each test program, run under Wine with a prefix
# of their own in the build folder.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run ${CMAKE_BINARY_DIR}/wine)
