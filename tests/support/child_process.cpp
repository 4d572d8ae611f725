//===- tests/support/child_process.cpp - Run a program, keep its output ---===//

#include "child_process.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <memory>
#include <poll.h>
#include <pty.h>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace vexmor::test {
namespace {

// Turns a failed system call into an exception that carries the errno left by that call.
void Check(bool Ok, const char *What) {
  if (!Ok)
    throw std::runtime_error(std::string(What) + " failed, errno " +
                             std::to_string(errno));
}

// Out refers to the ChildResult's Stdout, so Output shows what RunChild has collected so far. A
// Control must not outlive that result.
class Control : public ChildControl {
public:
  Control(pid_t Child, int ChildStdin, std::string &Collected)
      : Pid(Child), StdinFd(ChildStdin), Out(Collected) {}
  const std::string &Output() const override { return Out; }
  // Without HoldStdin the descriptor is -1 and the bytes are dropped. A short write throws.
  void Feed(const std::string &Bytes) override {
    if (StdinFd >= 0)
      Check(write(StdinFd, Bytes.data(), Bytes.size()) ==
                static_cast<ssize_t>(Bytes.size()),
            "write to stdin");
  }
  // kill's result is ignored, so signalling a child that has already ended has no visible effect.
  void SendSignal(int Signal) override { kill(Pid, Signal); }

private:
  pid_t Pid;
  int StdinFd;
  std::string &Out;
};

/// Runs in the child between fork and exec.
[[noreturn]] void StartChild(const ChildOptions &Options, int OutFd, int ErrFd,
                             int InFd, const std::string &FilePath,
                             std::vector<char *> &Argv) {
  // InFd is a pipe's read end or /dev/null.
  if (InFd >= 0 && !Options.TerminalStdin)
    dup2(InFd, 0); // else forkpty made the terminal standard input
  switch (Options.Stdout) {
  case OutputTarget::Pipe:
  case OutputTarget::ReaderGone:
    dup2(OutFd, 1);
    break;
  case OutputTarget::Terminal:
    break; // forkpty made the terminal standard output
  case OutputTarget::File:
    dup2(open(FilePath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 1);
    break;
  case OutputTarget::Closed:
    close(1);
    break;
  case OutputTarget::DevFull:
    dup2(open("/dev/full", O_WRONLY), 1);
    break;
  }
  // ErrFd is always a pipe, while OutFd is -1 unless standard output is a pipe. StderrToStdout
  // therefore only works with a pipe.
  dup2(Options.StderrToStdout ? OutFd : ErrFd, 2);
  // A child that a signal ends leaves no core file behind.
  const rlimit NoCore{0, 0};
  setrlimit(RLIMIT_CORE, &NoCore);
  // Blocked signals and SIG_IGN dispositions both survive execv, so the program starts with them.
  sigset_t Blocked;
  sigemptyset(&Blocked);
  for (const int Signal : Options.BlockedSignals)
    sigaddset(&Blocked, Signal);
  sigprocmask(SIG_BLOCK, &Blocked, nullptr);
  for (const int Signal : Options.IgnoredSignals)
    signal(Signal, SIG_IGN);
  for (const auto &[Name, Value] : Options.Environment)
    setenv(Name.c_str(), Value.c_str(), 1);
  // The dynamic loader reads the counter too, so it is barred only once the
  // program is loaded, by a preloaded library.
  if (Options.DisableTimeStampCounter)
    setenv("LD_PRELOAD", VEXMOR_DISABLE_TSC_PRELOAD, 1);
  // Each preload option overwrites LD_PRELOAD, so when several are set only the last in this order
  // is preloaded.
  if (Options.AllocationsAfterOutput >= 0) {
    setenv("LD_PRELOAD", VEXMOR_EXHAUSTED_MEMORY_PRELOAD, 1);
    setenv("VEXMOR_ALLOCATIONS_LEFT",
           std::to_string(Options.AllocationsAfterOutput).c_str(), 1);
  }
  if (!Options.RefusedCall.empty()) {
    setenv("LD_PRELOAD", VEXMOR_REFUSED_FAULT_HANDLING_PRELOAD, 1);
    setenv("VEXMOR_REFUSE", Options.RefusedCall.c_str(), 1);
  }
  if (Options.AllocationsAtStart >= 0) {
    setenv("LD_PRELOAD", VEXMOR_EXHAUSTED_MEMORY_PRELOAD, 1);
    setenv("VEXMOR_ALLOCATIONS_AT_START",
           std::to_string(Options.AllocationsAtStart).c_str(), 1);
  }
  execv(Argv[0], Argv.data());
  // Reached only if execv failed. _exit reports 127 without running the atexit handlers or
  // flushing the stdio buffers copied from the parent.
  _exit(127);
}

} // namespace

ChildResult RunChild(const ChildOptions &Options) {
  // -1 marks a descriptor that was not created. ErrPipe is always created, so it needs no default.
  int OutPipe[2] = {-1, -1}, ErrPipe[2], InPipe[2] = {-1, -1};
  const bool ReadsPipe = Options.Stdout == OutputTarget::Pipe ||
                         Options.Stdout == OutputTarget::ReaderGone;
  if (ReadsPipe)
    Check(pipe2(OutPipe, O_CLOEXEC) == 0, "pipe2");
  Check(pipe2(ErrPipe, O_CLOEXEC) == 0, "pipe2");
  if (Options.HoldStdin)
    Check(pipe2(InPipe, O_CLOEXEC) == 0, "pipe2");
  else
    InPipe[0] = open("/dev/null", O_RDONLY | O_CLOEXEC);
  // The only read end is closed before the fork, so the child's writes to standard output meet a
  // pipe with no reader.
  if (Options.Stdout == OutputTarget::ReaderGone) {
    close(OutPipe[0]);
    OutPipe[0] = -1;
  }
  // mkstemp only reserves a unique name here. The child opens the file by that name, and RunChild
  // reads it and unlinks it at the end.
  char FileTemplate[] = "/tmp/vexmor-out-XXXXXX";
  std::string FilePath;
  if (Options.Stdout == OutputTarget::File) {
    const int Fd = mkstemp(FileTemplate);
    Check(Fd >= 0, "mkstemp");
    close(Fd);
    FilePath = FileTemplate;
  }

  std::vector<char *> Argv;
  for (const std::string &Arg : Options.Args)
    Argv.push_back(const_cast<char *>(Arg.c_str()));
  // execv needs the argument array ended by a null pointer. The pointers point into Options.Args,
  // which outlives the call.
  Argv.push_back(nullptr);

  int Master = -1;
  pid_t Pid;
  // forkpty makes a new raw terminal the child's standard streams, so output bytes arrive
  // untranslated. Master is the parent's side of it.
  if (Options.Stdout == OutputTarget::Terminal || Options.TerminalStdin) {
    termios Raw = {};
    cfmakeraw(&Raw);
    Pid = forkpty(&Master, nullptr, &Raw, nullptr);
  } else {
    Pid = fork();
  }
  Check(Pid >= 0, "fork");
  if (Pid == 0)
    StartChild(Options, OutPipe[1], ErrPipe[1], InPipe[0], FilePath, Argv);
  // The parent closes its copies of the child's ends, so reads reach end of file once the child's
  // side closes them.
  if (OutPipe[1] >= 0)
    close(OutPipe[1]);
  close(ErrPipe[1]);
  close(InPipe[0]);

  ChildResult Result;
  Control Controls(Pid, Options.HoldStdin ? InPipe[1] : -1, Result.Stdout);
  // With a terminal target, output is read from the master side.
  const int OutFd = ReadsPipe ? OutPipe[0] : Master;
  const auto Deadline = std::chrono::steady_clock::now() + Options.Deadline;
  pollfd Fds[2] = {{OutFd, POLLIN, 0}, {ErrPipe[0], POLLIN, 0}};
  std::string *Sinks[2] = {&Result.Stdout, &Result.Stderr};
  bool Killed = false;
  // Runs until both streams have ended. The deadline is checked every round, so a child that never
  // closes its output is still killed.
  while (Fds[0].fd >= 0 || Fds[1].fd >= 0) {
    if (!Killed && std::chrono::steady_clock::now() >= Deadline) {
      kill(Pid, SIGKILL);
      Killed = true;
      Result.TimedOut = true;
      ADD_FAILURE() << Options.Args[0] << " killed after "
                    << Options.Deadline.count() << " ms waiting for "
                    << Options.Awaiting << "; " << Result.Stdout.size()
                    << " bytes on standard output by then:\n"
                    << Result.Stdout;
    }
    // The 10 ms timeout lets the deadline, and a file target's size, be checked even when nothing
    // is readable.
    const int Ready = poll(Fds, 2, 10);
    if (Ready < 0 && errno == EINTR)
      continue;
    Check(Ready >= 0, "poll");
    bool Grew = false;
    for (int I = 0; I < 2; ++I) {
      if (Fds[I].fd < 0 || Fds[I].revents == 0)
        continue;
      char Chunk[4096];
      const ssize_t Got = read(Fds[I].fd, Chunk, sizeof Chunk);
      if (Got > 0) {
        Sinks[I]->append(Chunk, static_cast<std::size_t>(Got));
        // Only growth of standard output, not of standard error, wakes the watcher.
        Grew |= I == 0;
      } else if (Got == 0 || errno != EINTR) {
        // End of file; a terminal says EIO once its last holder has gone.
        close(Fds[I].fd);
        Fds[I].fd = -1;
      }
    }
    // File output has no pipe to read, so the file is reread every round. The watcher runs when
    // the file's size has changed.
    if (Options.Stdout == OutputTarget::File) {
      std::string Now = ReadWholeFile(FilePath);
      Grew = Now.size() != Result.Stdout.size();
      Result.Stdout = std::move(Now);
    }
    if (Grew && Options.Watch)
      Options.Watch(Controls);
  }
  // Closing the write end gives a child still reading standard input end of file.
  if (Options.HoldStdin)
    close(InPipe[1]);

  int Status = 0;
  // The child is reaped only after both streams closed, so an early exit still has all its output
  // collected.
  while (waitpid(Pid, &Status, 0) < 0)
    Check(errno == EINTR, "waitpid");
  if (Master >= 0 && OutFd != Master)
    close(Master);
  // Only one of these applies; the other field keeps its default of -1 or 0.
  if (WIFEXITED(Status))
    Result.ExitCode = WEXITSTATUS(Status);
  if (WIFSIGNALED(Status))
    Result.Signal = WTERMSIG(Status);
  // The file is read again after the child has ended, so writes after the last poll are included.
  if (Options.Stdout == OutputTarget::File) {
    Result.Stdout = ReadWholeFile(FilePath);
    unlink(FilePath.c_str());
  }
  return Result;
}

std::string ReadWholeFile(const std::string &Path) {
  std::ifstream In(Path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(In), {});
}

ChildResult RunChild(std::vector<std::string> Args) {
  ChildOptions Options;
  Options.Args = std::move(Args);
  return RunChild(Options);
}

// A failed popen gives an empty string. pclose runs when Pipe leaves scope, and its status is
// discarded.
std::string CommandOutput(const std::string &Command) {
  std::unique_ptr<FILE, int (*)(FILE *)> Pipe(popen(Command.c_str(), "r"),
                                              pclose);
  std::string Output;
  if (!Pipe)
    return Output;
  char Chunk[4096];
  std::size_t Got;
  while ((Got = std::fread(Chunk, 1, sizeof Chunk, Pipe.get())) > 0)
    Output.append(Chunk, Got);
  return Output;
}

std::function<void(ChildControl &)> SignalAfterOutput(std::size_t Bytes,
                                                      int Signal) {
  // Shared, so every copy of the returned function sees that the signal was already sent. It goes
  // out once, at the first growth that reaches Bytes.
  auto Sent = std::make_shared<bool>(false);
  return [=](ChildControl &Child) {
    if (!*Sent && Child.Output().size() >= Bytes) {
      Child.SendSignal(Signal);
      *Sent = true;
    }
  };
}

} // namespace vexmor::test
