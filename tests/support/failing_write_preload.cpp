//===- tests/support/failing_write_preload.cpp - A disk that fills up -----===//
//
// Preloaded into a program under test: its writes to standard output go
// through until VEXMOR_WRITES_LEFT of them have (0 when unset); every one
// after that fails with ENOSPC, as on a disk that has filled up.
//
//===----------------------------------------------------------------------===//

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

long WritesLeft = 0;

[[gnu::constructor]] void ReadWritesLeft() {
  if (const char *Text = std::getenv("VEXMOR_WRITES_LEFT"))
    WritesLeft = std::strtol(Text, nullptr, 10);
}

} // namespace

extern "C" ssize_t write(int Fd, const void *Bytes, std::size_t Count) {
  if (Fd == STDOUT_FILENO && WritesLeft-- <= 0) {
    errno = ENOSPC;
    return -1;
  }
  return syscall(SYS_write, Fd, Bytes, Count);
}
