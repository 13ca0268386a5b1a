# Cross-building for 64-bit Windows with Debian's mingw-w64 (the -posix
# compilers: their thread model gives std::thread and std::mutex). Used by
# scripts/windows.sh:
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -C <deps file> ...
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(PALISAR_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${PALISAR_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${PALISAR_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${PALISAR_MINGW_TRIPLE}-windres)
set(CMAKE_AR ${PALISAR_MINGW_TRIPLE}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${PALISAR_MINGW_TRIPLE}-ranlib CACHE FILEPATH "")

# Headers and libraries come from the target's tree (and the prefixes the
# Windows dependencies name); programs run at build time from the host's.
set(CMAKE_FIND_ROOT_PATH /usr/${PALISAR_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Everything static, the compiler's own runtime and winpthreads included:
# the programs then need only the DLLs every Windows has.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
