# Cross build of the 64-bit Windows console program with Debian's x86-64
# mingw-w64 compiler. Its exceptions unwind by the system's tables (.pdata
# and .xdata); its long double is the x87 extended format, as on i686.

set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(VEXMOR_MINGW_PREFIX x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
