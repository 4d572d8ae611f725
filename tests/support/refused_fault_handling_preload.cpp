//===- tests/support/refused_fault_handling_preload.cpp - Saying no -------===//
//
// Preloaded into a program under test: refuses one of the calls that
// install the fault handler, as a system short of resources may, with
// ENOMEM. VEXMOR_REFUSE names it: sigaltstack, sigaction (of SIGSEGV), or
// sigprocmask (unblocking). Every other call goes to the C library.
//
//===----------------------------------------------------------------------===//

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>

namespace {

bool Refuses(const char *Call) {
  const char *Named = std::getenv("VEXMOR_REFUSE");
  return Named && std::strcmp(Named, Call) == 0;
}

template <typename Function> Function Next(const char *Name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, Name));
}

} // namespace

extern "C" {

int sigaltstack(const stack_t *Stack, stack_t *Previous) {
  if (Refuses("sigaltstack") && Stack) {
    errno = ENOMEM;
    return -1;
  }
  return Next<int (*)(const stack_t *, stack_t *)>("sigaltstack")(Stack,
                                                                  Previous);
}

int sigaction(int Signal, const struct sigaction *Action,
              struct sigaction *Previous) {
  if (Refuses("sigaction") && Signal == SIGSEGV && Action) {
    errno = EINVAL;
    return -1;
  }
  return Next<int (*)(int, const struct sigaction *, struct sigaction *)>(
      "sigaction")(Signal, Action, Previous);
}

int sigprocmask(int How, const sigset_t *Set, sigset_t *Previous) {
  if (Refuses("sigprocmask") && How == SIG_UNBLOCK) {
    errno = EINVAL;
    return -1;
  }
  return Next<int (*)(int, const sigset_t *, sigset_t *)>("sigprocmask")(
      How, Set, Previous);
}

} // extern "C"
