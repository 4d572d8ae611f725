# Cross build of the 32-bit Windows console program with Debian's i686
# mingw-w64 compiler. Its exceptions unwind by DWARF frame tables.

set(CMAKE_SYSTEM_PROCESSOR i686)
set(VEXMOR_MINGW_PREFIX i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
