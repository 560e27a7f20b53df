# Windows 32-bit (i686) with mingw-w64: the vorn_w32 deliverable. As for x64, the -posix
# compilers and a static link; large-address-aware gives the process 4 GB of address space
# on a 64-bit Windows instead of 2 GB, room for the largest Hash of this build.
set(VORN_MINGW_TRIPLE i686-w64-mingw32)
set(CMAKE_SYSTEM_PROCESSOR i686)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw.cmake)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -Wl,--large-address-aware")
# Tests run through Wine (32-bit programs need Debian's wine32:i386).
find_program(VORN_WINE32 NAMES wine)
if(VORN_WINE32)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${VORN_WINE32})
endif()
