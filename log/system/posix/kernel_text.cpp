//===- log/system/posix/kernel_text.cpp - The kernel's text files, read ---===//

#include "log/system/posix/kernel_text.h"

#include "log/system/posix/system_calls.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace vexmor::log {
namespace {

bool ReadAll(int Descriptor, std::string &Into) {
  std::size_t Used = 0;
  Into.clear();
  for (;;) {
    // The buffer doubles from 4096 bytes, capped at one byte past MostKernelText: a file of
    // exactly 16 MiB fits and reads to its end, while a longer one fills that extra byte and fails
    // here on the next turn.
    if (Used == Into.size()) {
      if (Used > MostKernelText)
        return false;
      Into.resize(
          std::min(MostKernelText + 1, std::max<std::size_t>(Used * 2, 4096)));
    }
    const ssize_t Count = Uninterrupted([&] {
      return System().Read(Descriptor, Into.data() + Used, Into.size() - Used);
    });
    if (Count < 0)
      return false;
    if (Count == 0)
      break;
    Used += static_cast<std::size_t>(Count);
  }
  Into.resize(Used);
  return Used <= MostKernelText;
}

} // namespace

bool ReadKernelText(const char *Path, std::string &Into) {
  const int Descriptor = System().Open(Path, O_RDONLY | O_CLOEXEC, 0);
  if (Descriptor < 0)
    return false;
  const bool Read = ReadAll(Descriptor, Into);
  // The descriptor is closed whether or not the reading succeeded.
  System().Close(Descriptor);
  return Read;
}

bool ReadKernelTextAgain(int Descriptor, std::string &Into) {
  // Seeking back to 0 makes the kernel produce the text afresh; when the seek fails, Into is left
  // as it was.
  return System().Lseek(Descriptor, 0, SEEK_SET) == 0 &&
         ReadAll(Descriptor, Into);
}

} // namespace vexmor::log
