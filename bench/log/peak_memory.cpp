//===- bench/log/peak_memory.cpp - A program's own peak memory ------------===//
//
//   peak_memory REPORT PROGRAM [ARGUMENT]...
//
// Runs PROGRAM and writes to the file REPORT its peak resident memory in
// bytes and its processor time in seconds, "BYTES SECONDS"; exits with its
// status. Linux keeps across an exec the peak of the memory the process had
// before it, so a program started straight from a benchmark would count the
// benchmark's memory as its own: started from here, it counts only this
// small program's.
//
//===----------------------------------------------------------------------===//

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

int main(int Argc, char **Argv) {
  if (Argc < 3) {
    std::fputs("usage: peak_memory REPORT PROGRAM [ARGUMENT]...\n", stderr);
    return 64;
  }
  const pid_t Child = fork();
  if (Child == 0) {
    execv(Argv[2], Argv + 2);
    std::perror(Argv[2]);
    _exit(127);
  }
  int Status = 0;
  rusage Usage{};
  if (Child < 0 || wait4(Child, &Status, 0, &Usage) != Child) {
    std::perror("peak_memory");
    return 70;
  }
  std::FILE *Report = std::fopen(Argv[1], "w");
  if (Report == nullptr)
    return 73;
  const auto Seconds = [](const timeval &Time) {
    return static_cast<double>(Time.tv_sec) +
           static_cast<double>(Time.tv_usec) * 1e-6;
  };
  // ru_maxrss is in KiB.
  std::fprintf(Report, "%ld %.6f\n", Usage.ru_maxrss * 1024L,
               Seconds(Usage.ru_utime) + Seconds(Usage.ru_stime));
  if (std::fclose(Report) != 0)
    return 74;
  return WIFEXITED(Status) ? WEXITSTATUS(Status) : 128 + WTERMSIG(Status);
}
