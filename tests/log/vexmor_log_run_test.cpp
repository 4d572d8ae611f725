//===- tests/log/vexmor_log_run_test.cpp - vexmor started by vexmor-log ---===//
//
// vexmor-log --run: the program it starts on its terminal (a saved stream
// played by cat, the test seam, or a shell that wraps them), the bytes kept
// by --save, the limits that end a run, how the program ended as the
// summary's "Run ended", and the command line around --run.
//
//===----------------------------------------------------------------------===//

#include "log/account/process_account.h"
#include "log/log_test_helpers.h"
#include "log/output/run_summary.h"
#include "log/run/posix/child_run.h"
#include "log/run/recorder.h"
#include "log/system/posix/system_calls.h"
#include "support/child_process.h"
#include "support/machine_probes.h"
#include "support/report_patterns.h"
#include "support/temporary_folder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <linux/perf_event.h>
#include <map>
#include <regex>
#include <sched.h>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace vexmor::test {
namespace {

const std::string Log = VEXMOR_LOG_BINARY;
const std::string Seam = VEXMOR_SEAM_BINARY;

const std::string Start = BannerBytes + "Correction: 0\r\n";

std::string StatusLine(const std::string &Current, const std::string &Average) {
  return "Current: " + Current + " Inst_takt: " + Average + "cycl 6   \r";
}

std::string WriteFile(const TemporaryFolder &Folder, const std::string &Name,
                      const std::string &Bytes) {
  const std::string Path = Folder.Path + "/" + Name;
  std::ofstream(Path, std::ios::binary) << Bytes;
  return Path;
}

/// Every test here starts programs on pseudo-terminals: the built
/// programs (end to end), or the recorder in this process.
class VexmorLogRunTest : public testing::Test {
protected:
  void SetUp() override { VEXMOR_SKIP_IF_MISSING(MissingPseudoTerminals()); }
};
using VexmorLogRunEndToEndTest = VexmorLogRunTest;

ChildResult RunLog(std::vector<std::string> Arguments) {
  Arguments.insert(Arguments.begin(), Log);
  return RunChild(Arguments);
}

TEST_F(VexmorLogRunEndToEndTest, SavesTheProgramsBytesUntranslated) {
  // A line feed alone, a carriage return alone and control bytes: a
  // terminal in its usual mode would have made "\r\n" of the "\n".
  const TemporaryFolder Folder("vexmor-log-run");
  const std::string Stream = Start + StatusLine("3", "3") +
                             StatusLine("4", "3.5") + StatusLine("5", "4");
  const std::string Input = WriteFile(Folder, "stream", Stream);
  const std::string Saved = Folder.Path + "/saved";
  const ChildResult Run = RunLog(
      {"--tsc-mhz", "1000", "--save", Saved, "--run", "cat", "--", Input});
  EXPECT_EQ(Run.ExitCode, 0) << Run.Stderr;
  EXPECT_EQ(ReadWholeFile(Saved), Stream);
  EXPECT_EQ(SummaryLine(Run.Stdout, "Passes:"), "Passes:         3");
  EXPECT_EQ(SummaryLine(Run.Stdout, "Run ended:"),
            "Run ended:      the end of its output; vexmor exited with "
            "status 0");
}

TEST_F(VexmorLogRunEndToEndTest, HowTheProgramEndedIsHowTheRunEnded) {
  const TemporaryFolder Folder("vexmor-log-run");
  const std::string Input =
      WriteFile(Folder, "stream", Start + StatusLine("3", "3"));
  // The seam's own exit status after a pass of 0 ticks, its failure.
  const ChildResult Alone = RunChild({Seam, "100", "0"});
  ASSERT_GT(Alone.ExitCode, 0) << Alone.Stderr;
  const struct {
    std::vector<std::string> Command;
    std::string Ended;
  } Cases[] = {
      {{"sh", "-c", "cat \"$0\"; exit 3", Input},
       "failed: the end of its output; vexmor exited with status 3"},
      {{"sh", "-c", "cat \"$0\"; kill -USR1 $$", Input},
       "failed: the end of its output; vexmor was ended by SIGUSR1"},
      {{"sh", "-c", "cat \"$0\"; kill -PIPE $$; exit 3", Input},
       "failed: the end of its output; vexmor was ended by SIGPIPE"},
      {{"sh", "-c", "cat \"$0\"; kill -HUP $$; exit 3", Input},
       "failed: the end of its output; vexmor was ended by SIGHUP"},
      {{Seam, "100", "200", "0"},
       "failed: vexmor failed: EZeroDivide, \"Floating point division by "
       "zero.\"; "
       "vexmor exited with status " +
           std::to_string(Alone.ExitCode)},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.Ended);
    // Started as nohup and a background job start it: the program gets
    // every signal vexmor-log takes back to its default all the same.
    ChildOptions Options;
    Options.Args = {Log, "--tsc-mhz", "1000", "--run"};
    Options.Args.insert(Options.Args.end(), Case.Command.begin(),
                        Case.Command.end());
    Options.IgnoredSignals = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};
    const ChildResult Run = RunChild(Options);
    // vexmor's own end is its failure: the run's, in every output.
    EXPECT_EQ(Run.ExitCode, 4) << Run.Stderr;
    EXPECT_EQ(SummaryLine(Run.Stdout, "Run ended:"),
              "Run ended:      " + Case.Ended);
  }
}

/// Whether the process Pid is gone (reaped, or never there).
bool IsGone(const std::string &PidFile) {
  const std::string Text = ReadWholeFile(PidFile);
  if (Text.empty())
    return false;
  return kill(static_cast<pid_t>(std::stol(Text)), 0) != 0 && errno == ESRCH;
}

TEST_F(VexmorLogRunEndToEndTest, ALimitEndsTheRunAndStopsTheProgram) {
  // The shell records its process and waits for what it started: the
  // whole group must be stopped, not the shell alone. The six passes are
  // read long before 2 s, on a loaded machine too.
  const TemporaryFolder Folder("vexmor-log-run");
  std::string Stream = Start;
  for (int Pass = 0; Pass < 6; ++Pass)
    Stream += StatusLine("3", "3");
  const std::string Input = WriteFile(Folder, "stream", Stream);
  const std::string PidFile = Folder.Path + "/pid";
  const std::string Script = "echo $$ > \"$1\"; cat \"$0\"; sleep 60 & wait";
  const struct {
    std::vector<std::string> Limit;
    const char *Passes;
    const char *Ended;
  } Cases[] = {
      {{"--passes", "4"},
       "Passes:         4",
       "the passes asked for (--passes 4); vexmor was ended by SIGTERM"},
      {{"--seconds", "2"},
       "Passes:         6",
       "the time asked for (--seconds 2); vexmor was ended by SIGTERM"},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.Ended);
    const std::string Saved = Folder.Path + "/saved " + Case.Limit[0];
    std::vector<std::string> Arguments = Case.Limit;
    Arguments.insert(Arguments.end(),
                     {"--tsc-mhz", "1000", "--save", Saved, "--run", "sh", "-c",
                      Script, Input, PidFile});
    const ChildResult Run = RunLog(Arguments);
    EXPECT_EQ(Run.ExitCode, 0) << Run.Stderr;
    EXPECT_EQ(SummaryLine(Run.Stdout, "Passes:"), Case.Passes);
    EXPECT_EQ(SummaryLine(Run.Stdout, "Run ended:"),
              std::string("Run ended:      ") + Case.Ended);
    EXPECT_TRUE(IsGone(PidFile));
    // The saved stream gives back the passes the run recorded, none that
    // came after its limit.
    const ChildResult Again = RunLog({Saved});
    EXPECT_EQ(Again.ExitCode, 0) << Again.Stderr;
    EXPECT_EQ(SummaryLine(Again.Stdout, "Passes:"), Case.Passes);
  }
}

// vexmor's run read back from what --save kept: the same accounts, and the
// same chart, with its band, its machine and the date it was recorded.
TEST_F(VexmorLogRunEndToEndTest, ASavedRunIsDrawnAgainAsItWasRecorded) {
  const TemporaryFolder Folder("vexmor-log-run");
  const std::string Saved = Folder.Path + "/run.raw";
  const std::string First = Folder.Path + "/first.svg";
  const ChildResult Run = RunLog({"--passes", "4", "--save", Saved, "--svg",
                                  First, "--run", VEXMOR_BINARY});
  ASSERT_EQ(Run.ExitCode, 0) << Run.Stderr;
  const std::string Again = Folder.Path + "/again.svg";
  const ChildResult Replay = RunLog({Saved, "--svg", Again});
  ASSERT_EQ(Replay.ExitCode, 0) << Replay.Stderr;
  for (const char *Field : {"Passes:", "Current figure:", "Time accounted:",
                            "Time lost:", "Left out:"})
    EXPECT_EQ(SummaryBlock(Replay.Stdout, Field),
              SummaryBlock(Run.Stdout, Field))
        << Field;
  EXPECT_NE(SummaryBlock(Replay.Stdout, "Time accounted:"), "");
  // The chart names the date its run kept, to the minute: the first
  // chart's own may be the minute before.
  const std::string Kept = ReadWholeFile(Saved + ".run");
  const std::size_t Date = Kept.find("\ndate: ") + 7;
  const std::string Recorded = Kept.substr(Date, Kept.find('\n', Date) - Date);
  const std::regex AnyDate("[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2} UTC");
  EXPECT_EQ(ReadWholeFile(Again),
            std::regex_replace(ReadWholeFile(First), AnyDate, Recorded));
  EXPECT_NE(ReadWholeFile(Again).find(Recorded), std::string::npos);
}

TEST_F(VexmorLogRunEndToEndTest, TheFirstCtrlCReachesTheProgram) {
  const TemporaryFolder Folder("vexmor-log-run");
  const std::string Input = WriteFile(
      Folder, "stream", Start + StatusLine("3", "3") + StatusLine("4", "3.5"));
  ChildOptions Options;
  Options.Args = {Log,         "--csv", "-",
                  "--tsc-mhz", "1000",  "--run",
                  "sh",        "-c",    "cat \"$0\"; exec sleep 60",
                  Input};
  Options.Awaiting = "two rows, then the end after Ctrl+C";
  bool Signalled = false;
  Options.Watch = [&](ChildControl &Child) {
    const std::string &Csv = Child.Output();
    if (!Signalled && std::count(Csv.begin(), Csv.end(), '\n') == 3) {
      Signalled = true;
      Child.SendSignal(SIGINT);
    }
  };
  const ChildResult Run = RunChild(Options);
  EXPECT_EQ(Run.ExitCode, 0) << Run.Stderr;
  EXPECT_EQ(SummaryLine(Run.Stderr, "Passes:"), "Passes:         2");
  EXPECT_EQ(SummaryLine(Run.Stderr, "Run ended:"),
            "Run ended:      stopped by Ctrl+C; vexmor was ended by SIGINT");
}

TEST_F(VexmorLogRunEndToEndTest, AProgramAskedToStopIsWaitedForUntilItEnds) {
  // On SIGTERM the program closes the terminal first and ends later: the
  // terminal closed is not the end, the program's own exit is awaited.
  const TemporaryFolder Folder("vexmor-log-run");
  const std::string Input =
      WriteFile(Folder, "stream", Start + StatusLine("3", "3"));
  const std::string Script =
      "trap 'exec </dev/null >/dev/null 2>&1; sleep 0.5; exit 7' TERM; "
      "cat \"$0\"; while :; do sleep 0.1; done";
  const ChildResult Run = RunLog({"--passes", "1", "--tsc-mhz", "1000", "--run",
                                  "sh", "-c", Script, Input});
  EXPECT_EQ(Run.ExitCode, 0) << Run.Stderr;
  EXPECT_EQ(SummaryLine(Run.Stdout, "Run ended:"),
            "Run ended:      the passes asked for (--passes 1); vexmor exited "
            "with status 7");
}

/// The processes whose environment holds Marker, each ended (SIGKILL) so
/// that none outlives the test.
std::vector<pid_t> MarkedProcesses(const std::string &Marker) {
  std::vector<pid_t> Found;
  for (const auto &Entry : std::filesystem::directory_iterator("/proc")) {
    const std::string Name = Entry.path().filename().string();
    if (Name.find_first_not_of("0123456789") != std::string::npos)
      continue;
    const std::string Environment = ReadWholeFile(Entry.path() / "environ");
    if (Environment.find(Marker) != std::string::npos)
      Found.push_back(static_cast<pid_t>(std::stol(Name)));
  }
  for (const pid_t Process : Found)
    kill(Process, SIGKILL);
  return Found;
}

/// Whether a file ends with Ending, as one written whole does.
bool EndsWith(const std::string &Text, const std::string &Ending) {
  return Text.size() >= Ending.size() &&
         Text.compare(Text.size() - Ending.size(), Ending.size(), Ending) == 0;
}

/// Sends Signal to each process of the seam whose environment holds Marker.
void SignalTheSeam(const std::string &Marker, int Signal) {
  for (const auto &Entry : std::filesystem::directory_iterator("/proc")) {
    const std::string Name = Entry.path().filename().string();
    if (Name.find_first_not_of("0123456789") != std::string::npos)
      continue;
    if (ReadWholeFile(Entry.path() / "comm") == "vexmor-seam\n" &&
        ReadWholeFile(Entry.path() / "environ").find(Marker) !=
            std::string::npos)
      kill(static_cast<pid_t>(std::stol(Name)), Signal);
  }
}

/// The value of the metrics' vexmor_run_success, or "" without one.
std::string RunSuccess(const std::string &Metrics) {
  const std::string Sample = "\nvexmor_run_success{run=\"run\"} ";
  const std::size_t At = Metrics.find(Sample);
  return At == std::string::npos
             ? ""
             : Metrics.substr(At + Sample.size(),
                              Metrics.find('\n', At + 1) - At - Sample.size());
}

TEST_F(VexmorLogRunEndToEndTest, WhateverEndsTheRunNothingItStartedIsLeft) {
  // vexmor (the seam: two passes, then it waits) under a shell that forks
  // it, with a child that ignores SIGTERM and SIGINT and a daemon that
  // left the session: after each ending none of them is left, every file
  // is whole, and the exit status, the metrics' success and the summary's
  // "Run ended" give one verdict.
  const std::string Daemon =
      "setsid sh -c 'sleep 300 &' </dev/null >/dev/null 2>&1; "
      "(trap '' TERM INT; exec sleep 300) & ";
  const std::string Vexmor = Seam + " 100 100 wait:1; true";
  // The same, its children off the terminal: vexmor's end is the output's.
  const std::string Quiet =
      "setsid sh -c 'sleep 300 &' </dev/null >/dev/null 2>&1; "
      "(trap '' TERM INT; exec sleep 300) </dev/null >/dev/null 2>&1 & exec " +
      Seam;
  const std::string Seconds = "the time asked for (--seconds 30)";
  const struct {
    const char *Name;
    std::vector<std::string> Limit;
    std::vector<int> Signals; ///< to vexmor-log, once two rows are in
    int SignalToVexmor;       ///< to the seam, once two rows are in; or 0
    std::string Script;
    int ExitCode;
    const char *Success; ///< vexmor_run_success
    std::string Ended;   ///< "Run ended", before how vexmor ended
    std::string Vexmor;  ///< how vexmor ended, or "" for any
  } Cases[] = {
      {"--seconds",
       {"--seconds", "1"},
       {},
       0,
       Daemon + Vexmor,
       0,
       "1",
       "the time asked for (--seconds 1)",
       ""},
      {"Ctrl+C",
       {},
       {SIGINT},
       0,
       Daemon + Vexmor,
       0,
       "1",
       "stopped by Ctrl+C",
       ""},
      {"two Ctrl+C",
       {},
       {SIGINT, SIGINT},
       0,
       Daemon + Vexmor,
       0,
       "1",
       "stopped by Ctrl+C",
       ""},
      {"SIGTERM",
       {},
       {SIGTERM},
       0,
       Daemon + Vexmor,
       0,
       "1",
       "stopped by SIGTERM",
       ""},
      {"SIGHUP",
       {},
       {SIGHUP},
       0,
       Daemon + Vexmor,
       0,
       "1",
       "stopped by SIGHUP",
       ""},
      {"SIGPIPE",
       {},
       {SIGPIPE},
       0,
       Daemon + Vexmor,
       0,
       "1",
       "stopped by SIGPIPE",
       ""},
      {"Ctrl+C before the limit",
       {"--seconds", "30"},
       {SIGINT},
       0,
       Daemon + Vexmor,
       4,
       "0",
       "failed: stopped by Ctrl+C",
       ""},
      {"not vexmor's",
       {},
       {},
       0,
       Daemon + Seam + " 100 100; echo not vexmor; sleep 300",
       2,
       "0",
       "failed: input that is not vexmor's output (see the message)",
       ""},
      {"vexmor crashed in a bounded run",
       {"--seconds", "30"},
       {},
       SIGSEGV,
       Quiet + " 100 100 wait:1",
       4,
       "0",
       "failed: the end of its output, before " + Seconds,
       "vexmor was ended by SIGSEGV"},
      {"vexmor crashed, its terminal held open until the limit",
       {"--seconds", "3"},
       {},
       SIGSEGV,
       Daemon + "exec " + Seam + " 100 100 wait:1",
       4,
       "0",
       "failed: the time asked for (--seconds 3)",
       "vexmor was ended by SIGSEGV"},
      {"vexmor killed in an unbounded run",
       {},
       {},
       SIGKILL,
       Quiet + " 100 100 wait:1",
       4,
       "0",
       "failed: the end of its output",
       "vexmor was ended by SIGKILL"},
      {"vexmor's failure report",
       {},
       {},
       0,
       Quiet + " 100 100 0",
       4,
       "0",
       "failed: vexmor failed: EZeroDivide, \"Floating point division by "
       "zero.\"",
       ""},
      {"vexmor's status before the passes asked for",
       {"--passes", "5"},
       {},
       0,
       Quiet + " 100 100",
       4,
       "0",
       "failed: the end of its output, before the passes asked for (--passes "
       "5)",
       "vexmor exited with status 3"},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    const TemporaryFolder Folder("vexmor-log-run");
    const std::string Marker = "VEXMOR_RUN_MARK=" + Folder.Path;
    ChildOptions Options;
    Options.Args = {Log, "--tsc-mhz", "1000"};
    Options.Args.insert(Options.Args.end(), Case.Limit.begin(),
                        Case.Limit.end());
    Options.Args.insert(Options.Args.end(),
                        {"--csv", "-", "--svg", Folder.Path + "/run.svg",
                         "--textfile", Folder.Path + "/run.prom", "--run", "sh",
                         "-c", Case.Script});
    Options.Environment = {{"VEXMOR_RUN_MARK", Folder.Path}};
    Options.Awaiting = "the run to end and every process of it with it";
    bool Signalled = false;
    Options.Watch = [&](ChildControl &Child) {
      const std::string &Csv = Child.Output();
      if (Signalled || std::count(Csv.begin(), Csv.end(), '\n') < 3)
        return;
      Signalled = true;
      if (Case.SignalToVexmor != 0)
        SignalTheSeam(Marker, Case.SignalToVexmor);
      for (const int Signal : Case.Signals) {
        Child.SendSignal(Signal); // the next a little later: not merged
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
    };
    const ChildResult Run = RunChild(Options);
    EXPECT_EQ(MarkedProcesses(Marker), std::vector<pid_t>{});
    EXPECT_EQ(Run.ExitCode, Case.ExitCode) << Run.Stderr;
    const std::string Ended = SummaryLine(Run.Stderr, "Run ended:");
    const std::string Expected = "Run ended:      " + Case.Ended + "; vexmor ";
    EXPECT_EQ(Ended.substr(0, Expected.size()), Expected) << Run.Stderr;
    if (!Case.Vexmor.empty()) {
      EXPECT_EQ(Ended.substr(Expected.size() - 7), Case.Vexmor) << Run.Stderr;
    }
    // The header and two rows, each line whole.
    EXPECT_EQ(std::count(Run.Stdout.begin(), Run.Stdout.end(), '\n'), 3)
        << Run.Stdout;
    EXPECT_TRUE(EndsWith(Run.Stdout, "\n")) << Run.Stdout;
    const std::string Svg = ReadWholeFile(Folder.Path + "/run.svg");
    EXPECT_TRUE(EndsWith(Svg, "</svg>\n"));
    EXPECT_EQ(Svg.find("id=\"verdict\"") != std::string::npos,
              Case.ExitCode != 0);
    const std::string Metrics = ReadWholeFile(Folder.Path + "/run.prom");
    EXPECT_EQ(RunSuccess(Metrics), Case.Success) << Metrics;
    const std::size_t LastLine = Metrics.rfind('\n', Metrics.size() - 2);
    EXPECT_TRUE(LastLine != std::string::npos &&
                Metrics.compare(LastLine + 1, 18, "vexmor_build_info{") == 0 &&
                EndsWith(Metrics, "} 1\n"))
        << Metrics;
  }
}

TEST_F(VexmorLogRunEndToEndTest, ASummaryThatCannotBeWrittenFailsTheRun) {
  // The verdict is taken after the summary is written: the metrics,
  // written last, say the failure that the exit status says.
  const struct {
    const char *Name;
    const char *Redirection;
  } Cases[] = {{"a full disk", " >/dev/full"}, {"a reader gone", " | true"}};
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    const TemporaryFolder Folder("vexmor-log-run");
    const std::string Textfile = Folder.Path + "/run.prom";
    const ChildResult Run = RunChild(
        {"/bin/sh", "-c",
         Quoted(Log) + " --tsc-mhz 1000 --passes 2 --textfile " +
             Quoted(Textfile) + " --run " + Quoted(Seam) + " 100 100 wait:1" +
             Case.Redirection + "; echo \"status $?\" >&2"});
    EXPECT_NE(Run.Stderr.find("vexmor-log: cannot write the summary to "
                              "standard output"),
              std::string::npos)
        << Run.Stderr;
    EXPECT_EQ(RunSuccess(ReadWholeFile(Textfile)), "0");
    if (std::string(Case.Redirection) == " >/dev/full") {
      EXPECT_NE(Run.Stderr.find("status 1\n"), std::string::npos) << Run.Stderr;
    }
  }
}

TEST_F(VexmorLogRunEndToEndTest, AProgramThatCannotRunOrIsNotVexmorIsSaid) {
  // What the program says of its own failure (taskset on a machine without
  // the CPU asked for) comes where vexmor's output would, on its terminal:
  // its first lines are shown, escaped, whichever stream it wrote them to.
  const std::string Began =
      "vexmor-log: the program's output is not vexmor's; it began:\n";
  const struct {
    std::vector<std::string> Arguments;
    int ExitCode;
    std::string Message;
    /// The start of "Run ended" (a program that exits by itself may be
    /// stopped first); nullptr: no summary.
    const char *Ended;
  } Cases[] = {
      {{"--run", "/nonexistent/vexmor\x1b[2J"},
       1,
       "vexmor-log: cannot run /nonexistent/vexmor\\x1B[2J: No such file or "
       "directory\n",
       nullptr},
      {{"--run", "sh", "-c", "echo hello; exec sleep 60"},
       2,
       "vexmor-log: not vexmor's output: no banner at its start at byte 0: "
       "found \"h\"\n" +
           Began + "  hello\n",
       "Run ended:      failed: input that is not vexmor's output (see the "
       "message); vexmor was ended by SIGTERM"},
      {{"--run", "sh", "-c",
        "echo 'failed to set affinity: Invalid argument' >&2; exit 1"},
       2,
       "vexmor-log: not vexmor's output: no banner at its start at byte 0: "
       "found \"f\"\n" +
           Began + "  failed to set affinity: Invalid argument\n",
       "Run ended:      failed: input that is not vexmor's output (see the "
       "message); vexmor "},
      // On standard output, several lines, the sixth and a terminal's
      // sequence not shown as they came.
      {{"--run", "sh", "-c",
        "printf 'usage: prog\\n\\033[2Jcleared\\n3\\n4\\n5\\n6\\n'; exit 1"},
       2,
       "vexmor-log: not vexmor's output: no banner at its start at byte 0: "
       "found \"u\"\n" +
           Began + "  usage: prog\n  \\x1B[2Jcleared\n  3\n  4\n  5\n",
       "Run ended:      failed: input that is not vexmor's output (see the "
       "message); vexmor "},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.Arguments.back());
    const ChildResult Run = RunLog(Case.Arguments);
    EXPECT_EQ(Run.ExitCode, Case.ExitCode);
    EXPECT_EQ(Run.Stderr, Case.Message);
    if (Case.Ended) {
      EXPECT_TRUE(SummaryLine(Run.Stdout, "Run ended:").starts_with(Case.Ended))
          << Run.Stdout;
      // No rate was ever known: no 0 MHz is shown as one.
      EXPECT_EQ(Run.Stdout.find("Counter rate:"), std::string::npos)
          << Run.Stdout;
    } else {
      EXPECT_EQ(Run.Stdout, "");
    }
  }
}

/// Accounts made up for each pass: the seconds asked about, on a CPU.
class MadeUpAccounts final : public log::PassAccounting {
public:
  void Start(pid_t Process, const std::string &WhyNone) override {
    StartedWith = Process;
    Why = WhyNone;
  }
  const std::string &CounterNote() const override { return Note; }
  void Read() override {
    ++Reads;
    ReadAfterAWait = ReadAfterAWait || Waited;
  }
  std::optional<log::PassAccount> Next(const log::PassTime &Ended) override {
    EXPECT_EQ(Reads, Asked.size() + 1); // each pass read, then accounted
    Asked.push_back(Ended.Seconds);
    log::PassAccount Account;
    Account.OnCpu = Ended.Seconds;
    return Account;
  }
  pid_t StartedWith = -1;
  std::size_t Reads = 0;
  static inline bool Waited = false; ///< set by a test's Nanosleep
  bool ReadAfterAWait = false;
  const std::string &WhyNoAccount() const override { return Why; }
  std::vector<double> Asked;
  std::string Note = "no counters here";
  std::string Why;
};

TEST_F(VexmorLogRunTest, EachPassIsAccountedFromTheCorrectionLineOn) {
  // Three passes, the second of figure 0 (no ticks, so no time to split):
  // the accounting starts with the program at the correction line, and is
  // asked about each pass's seconds by its ticks.
  const TemporaryFolder Folder("vexmor-log-run");
  const std::string Input =
      WriteFile(Folder, "stream",
                Start + StatusLine("3", "3") + StatusLine("0", "3") +
                    StatusLine("6", "4"));
  static std::string Said;
  Said.clear();
  const TableGuard Restored;
  log::System().Write = [](int Descriptor, const void *Data, std::size_t Size) {
    if (Descriptor == 2)
      Said.append(static_cast<const char *>(Data), Size);
    return static_cast<ssize_t>(Size);
  };
  // The program writes its lines and runs on, as vexmor does: the one
  // measured is the process that wrote them, while it runs.
  log::ChildRun Child;
  ASSERT_TRUE(Child.Start({"tail", "-c", "+1", "-f", Input}).IsOk());
  MadeUpAccounts Accounts;
  KeptRows Kept;
  log::RunSource Source;
  Source.Descriptor = Child.Output();
  Source.Child = &Child;
  Source.Accounts = &Accounts;
  Source.Passes = 3;
  log::Recorder Run(6, 1000, {&Kept}, Source);
  EXPECT_EQ(Run.Run(), log::Recorded);
  EXPECT_EQ(Accounts.StartedWith, Child.Process());
  EXPECT_EQ(Said, "vexmor-log: no counters here\n");
  // 600 million instructions at 3 and 6 a tick, 1000 ticks a microsecond.
  ASSERT_EQ(Kept.Rows.size(), 3U);
  EXPECT_EQ(Accounts.Asked.size(), 3U);
  ASSERT_TRUE(Kept.Rows[0].Account);
  EXPECT_DOUBLE_EQ(Kept.Rows[0].Account->OnCpu, 0.2);
  EXPECT_FALSE(Kept.Rows[1].Account);
  ASSERT_TRUE(Kept.Rows[2].Account);
  EXPECT_DOUBLE_EQ(Kept.Rows[2].Account->OnCpu, 0.1);
}

TEST_F(VexmorLogRunTest, APassIsReadAsItEndsNotAfterTheRatesWait) {
  // The counter's rate is measured: the first pass comes at once, so the
  // recorder waits for a stretch of time; the pass's reading comes first.
  const TemporaryFolder Folder("vexmor-log-run");
  const std::string Input =
      WriteFile(Folder, "stream", Start + StatusLine("3", "3"));
  const TableGuard Restored;
  MadeUpAccounts::Waited = false;
  log::System().Nanosleep = [](const timespec *Wait, timespec *Left) {
    MadeUpAccounts::Waited = true;
    return log::RealSystem().Nanosleep(Wait, Left);
  };
  log::ChildRun Child;
  ASSERT_TRUE(Child.Start({"cat", Input}).IsOk());
  MadeUpAccounts Accounts;
  Accounts.Note.clear();
  KeptRows Kept;
  log::RunSource Source;
  Source.Descriptor = Child.Output();
  Source.Child = &Child;
  Source.Accounts = &Accounts;
  log::Recorder Run(6, std::nullopt, {&Kept}, Source);
  EXPECT_EQ(Run.Run(), log::Recorded);
  EXPECT_TRUE(MadeUpAccounts::Waited);
  EXPECT_EQ(Accounts.Reads, 1U);
  EXPECT_FALSE(Accounts.ReadAfterAWait);
}

double Number(const std::map<std::string, std::string> &Row,
              const std::string &Name) {
  const auto Found = Row.find(Name);
  return Found == Row.end() || Found->second.empty() ? NAN
                                                     : std::stod(Found->second);
}

/// The pass's seconds by its ticks, as the row gives them.
double PassSeconds(const std::map<std::string, std::string> &Row) {
  return Number(Row, "ticks") / (Number(Row, "counter_mhz") * 1e6);
}

double MedianOf(std::vector<double> Values) {
  std::sort(Values.begin(), Values.end());
  return Values.empty() ? NAN : Values[Values.size() / 2];
}

cpu_set_t OnlyCpu(std::size_t Cpu) {
  cpu_set_t Set;
  CPU_ZERO(&Set);
  CPU_SET(Cpu, &Set);
  return Set;
}

/// A process spinning on Cpu until it is killed, in a session of its own
/// as vexmor is: where the kernel groups a session's processes for their
/// share of a CPU (autogroup), loops in the test's session would together
/// take no more than vexmor alone.
pid_t SpinOn(std::size_t Cpu) {
  const pid_t Spinner = fork();
  if (Spinner == 0) {
    setsid();
    const cpu_set_t Set = OnlyCpu(Cpu);
    sched_setaffinity(0, sizeof Set, &Set);
    for (;;)
      asm volatile(""); // a loop the compiler keeps
  }
  return Spinner;
}

void EndSpinners(std::vector<pid_t> &Spinners) {
  for (const pid_t Spinner : Spinners)
    if (Spinner > 0) {
      kill(Spinner, SIGKILL);
      waitpid(Spinner, nullptr, 0);
    }
  Spinners.clear();
}

/// Whether this process may run on CPUs 0 and 1.
bool MayRunOnCpusZeroAndOne() {
  cpu_set_t Set;
  return sched_getaffinity(0, sizeof Set, &Set) == 0 && CPU_ISSET(0, &Set) &&
         CPU_ISSET(1, &Set);
}

TEST_F(VexmorLogRunEndToEndTest, ALoopOnItsCpuIsWaitingAndAMoveIsAMigration) {
  // vexmor pinned to CPU 0; three busy loops join it there for passes 11
  // to 20; then vexmor is moved to CPU 1 during pass 29. vexmor spins: all
  // its time off a CPU is waiting, in and out of the stretch, however much
  // other work (a build beside the tests) takes CPU 0 and wherever the
  // scheduler moves that work meanwhile.
  if (!MayRunOnCpusZeroAndOne())
    GTEST_SKIP() << "this test may not run on both CPU 0 and CPU 1";
  const TemporaryFolder Folder("vexmor-log-run");
  const std::string PidFile = Folder.Path + "/pid";
  ChildOptions Options;
  Options.Args = {
      Log,        "--csv",      "-",
      "--passes", "40",         "--run",
      "sh",       "-c",         "echo $$ > \"$0\"; exec taskset -c 0 \"$1\"",
      PidFile,    VEXMOR_BINARY};
  Options.Deadline = std::chrono::milliseconds(120'000);
  Options.Awaiting = "40 passes of vexmor";
  std::vector<pid_t> Spinners;
  bool Joined = false, Moved = false;
  Options.Watch = [&](ChildControl &Child) {
    const std::string &Csv = Child.Output();
    const auto Rows = std::count(Csv.begin(), Csv.end(), '\n') - 1;
    if (Rows >= 10 && !Joined) {
      Joined = true;
      for (int Loop = 0; Loop < 3; ++Loop)
        Spinners.push_back(SpinOn(0));
    }
    if (Rows >= 20)
      EndSpinners(Spinners);
    if (Rows >= 28 && !Moved) {
      Moved = true;
      const cpu_set_t Set = OnlyCpu(1);
      sched_setaffinity(static_cast<pid_t>(std::stol(ReadWholeFile(PidFile))),
                        sizeof Set, &Set);
    }
  };
  const ChildResult Run = RunChild(Options);
  EndSpinners(Spinners);
  ASSERT_EQ(Run.ExitCode, 0) << Run.Stderr;
  const auto Rows = CsvTable(Run.Stdout);
  ASSERT_EQ(Rows.size(), 40U) << Run.Stdout;
  // Each pass's waiting and the rest (other_s) as shares of the pass.
  struct Shares {
    std::vector<double> Waiting, Rest;
  } Inside, Outside;
  double Migrations = 0;
  for (std::size_t Pass = 1; Pass <= Rows.size(); ++Pass) {
    SCOPED_TRACE(Pass);
    const auto &Row = Rows[Pass - 1];
    const double Seconds = PassSeconds(Row);
    const double Parts = Number(Row, "on_cpu_s") + Number(Row, "waiting_s") +
                         Number(Row, "stolen_s") + Number(Row, "other_s");
    EXPECT_NEAR(Parts, Seconds, 1e-5); // four fields of 6 decimals, the rate
    // The account's clock: the pass's 100,000,000 cycles (6 instructions
    // a cycle) over its time on a CPU; the figure's, over its ticks, is
    // that times its share on a CPU, lower as it waited.
    if (const double OnCpu = Number(Row, "on_cpu_s"); OnCpu > 0) {
      const double OnCpuMhz = Number(Row, "core_mhz_on_cpu");
      // on_cpu_s is rounded to the microsecond.
      const double Rounding = 1e-6 / OnCpu + 1e-5;
      EXPECT_NEAR(OnCpuMhz * OnCpu, 100, 100 * Rounding);
      EXPECT_NEAR(Number(Row, "core_mhz") / OnCpuMhz, OnCpu / Seconds,
                  Rounding);
    }
    Shares *Stretch = Pass >= 12 && Pass <= 20   ? &Inside
                      : Pass <= 10 || Pass >= 23 ? &Outside
                                                 : nullptr;
    if (Stretch) {
      Stretch->Waiting.push_back(Number(Row, "waiting_s") / Seconds);
      Stretch->Rest.push_back(Number(Row, "other_s") / Seconds);
    }
    if (Pass <= 28 || Pass >= 30) {
      EXPECT_EQ(Row.at("cpu"), Pass <= 28 ? "0" : "1");
    }
    if (Pass >= 28 && Pass <= 30)
      Migrations += Number(Row, "migrations");
  }
  // The loops take three quarters of CPU 0, more with other work on it;
  // its waiting is its time off the CPU pass by pass, not counted in
  // other passes (a reading's lag moves a little between neighbours).
  EXPECT_GT(MedianOf(Inside.Waiting), 0.30);
  EXPECT_NEAR(MedianOf(Inside.Rest), 0, 0.15);
  EXPECT_NEAR(MedianOf(Outside.Rest), 0, 0.15);
  EXPECT_GE(Migrations, 1);
}

/// Why the processor's counters cannot count this process's instructions,
/// or nothing when they can.
std::optional<std::string> CountersMissing() {
  perf_event_attr Attributes{};
  Attributes.size = sizeof Attributes;
  Attributes.type = PERF_TYPE_HARDWARE;
  Attributes.config = PERF_COUNT_HW_INSTRUCTIONS;
  Attributes.exclude_kernel = 1;
  Attributes.exclude_hv = 1;
  const long Counter = syscall(SYS_perf_event_open, &Attributes, 0, -1, -1, 0);
  if (Counter < 0)
    return std::string("perf_event_open: ") + std::strerror(errno);
  close(static_cast<int>(Counter));
  return std::nullopt;
}

TEST_F(VexmorLogRunEndToEndTest, CountersCountEachPassOrOneNoteSaysWhyNot) {
  const ChildResult Run =
      RunLog({"--csv", "-", "--passes", "6", "--run", VEXMOR_BINARY});
  ASSERT_EQ(Run.ExitCode, 0) << Run.Stderr;
  const auto Rows = CsvTable(Run.Stdout);
  ASSERT_EQ(Rows.size(), 6U);
  const std::optional<std::string> Missing = CountersMissing();
  // The summary goes to standard error too, the CSV being on the output.
  std::size_t Notes = 0;
  for (std::size_t At = 0;
       (At = Run.Stderr.find("vexmor-log: ", At)) != std::string::npos; ++At)
    ++Notes;
  for (const auto &Row : Rows) {
    EXPECT_EQ(Row.at("on_cpu_s").empty(), false);
    if (Missing) {
      EXPECT_EQ(Row.at("core_cycles"), "");
      EXPECT_EQ(Row.at("core_instructions"), "");
      EXPECT_EQ(Row.at("core_mhz_measured"), "");
    } else {
      // The kernel's 600 million, the timer's and the line's few more.
      EXPECT_GE(Number(Row, "core_instructions"), 600e6 * 0.999);
      EXPECT_LE(Number(Row, "core_instructions"), 600e6 * 1.002);
    }
  }
  EXPECT_EQ(Notes, Missing ? 1U : 0U) << Run.Stderr;
  // The note where counters are missing is one short line.
  if (Missing) {
    const std::size_t At = Run.Stderr.find("vexmor-log: ");
    const std::string Note =
        Run.Stderr.substr(At, Run.Stderr.find('\n', At) - At);
    EXPECT_LE(Note.size(), 80U) << Note;
    EXPECT_TRUE(Note.ends_with("; clock estimated")) << Note;
  }
}

TEST_F(VexmorLogRunEndToEndTest, TheTextfileIsWhatPrometheusReads) {
  const TemporaryFolder Folder("vexmor-log-run");
  const std::string Textfile = Folder.Path + "/vexmor.prom";
  const ChildResult Run =
      RunLog({"--passes", "4", "--textfile", Textfile, "--run", "taskset", "-c",
              "0", VEXMOR_BINARY});
  ASSERT_EQ(Run.ExitCode, 0) << Run.Stderr;
  const std::string Metrics = ReadWholeFile(Textfile);
  EXPECT_NE(Metrics.find("vexmor_passes_total{run=\"vexmor\",cpu=\"0\"} 4\n"),
            std::string::npos)
      << Metrics;
  // promtool reads it from standard input and finds nothing to say.
  const ChildResult Check = RunChild(
      {"/bin/sh", "-c",
       std::string(VEXMOR_PROMTOOL) + " check metrics < '" + Textfile + "'"});
  EXPECT_EQ(Check.ExitCode, 0) << Check.Stderr;
  EXPECT_EQ(Check.Stdout + Check.Stderr, "");
  const ChildResult Refused = RunLog({"--textfile", Folder.Path + "/run.txt"});
  EXPECT_EQ(Refused.ExitCode, 64);
  EXPECT_EQ(Refused.Stderr.rfind("vexmor-log: --textfile takes a file name "
                                 "ending in .prom, not \"",
                                 0),
            0U)
      << Refused.Stderr;
}

TEST_F(VexmorLogRunEndToEndTest, ATextfileThatCannotBeReplacedIsRefused) {
  // Written in place, a link's file or a FIFO could be read half written
  // (and a FIFO with no reader would hold the run): refused before it.
  const TemporaryFolder Folder("vexmor-log-run");
  const std::string Kept = Folder.Path + "/kept";
  WriteFile(Folder, "kept", "kept\n");
  const std::string Link = Folder.Path + "/link.prom";
  const std::string Fifo = Folder.Path + "/fifo.prom";
  ASSERT_EQ(symlink(Kept.c_str(), Link.c_str()), 0);
  ASSERT_EQ(mkfifo(Fifo.c_str(), 0600), 0);
  for (const std::string &Path : {Link, Fifo}) {
    SCOPED_TRACE(Path);
    const ChildResult Run =
        RunLog({"--textfile", Path, "--run", "cat", Folder.Path + "/kept"});
    EXPECT_EQ(Run.ExitCode, 1);
    EXPECT_EQ(Run.Stderr, "vexmor-log: --textfile " + Path +
                              ": is not a regular file: a metrics file is "
                              "replaced whole by rename, so that no scrape "
                              "reads half of it, and a link, a FIFO or a "
                              "device cannot be\n");
  }
  EXPECT_EQ(ReadWholeFile(Kept), "kept\n");
}

TEST_F(VexmorLogRunEndToEndTest, AReaderOfTheTextfileNeverSeesHalfOfIt) {
  // An unbounded run (vexmor's output piped in) rewrites it every 0.1 s
  // while a reader reads it as fast as it can, until it has read 10
  // versions and ends vexmor: every read holds the whole file, from its
  // first line to its last. Only a hang reaches the reader's minute.
  const TemporaryFolder Folder("vexmor-log-run");
  const std::string Textfile = Folder.Path + "/vexmor.prom";
  const std::string PidFile = Folder.Path + "/vexmor.pid";
  std::atomic<bool> Ended = false;
  std::set<std::string> Seen;
  std::vector<std::string> Torn;
  std::thread Reader([&] {
    const auto GiveUp =
        std::chrono::steady_clock::now() + std::chrono::seconds(60);
    bool Stopped = false;
    while (!Ended) {
      if (!Stopped &&
          (Seen.size() >= 10 || std::chrono::steady_clock::now() > GiveUp)) {
        Stopped = true; // vexmor-log reads the end, and ends
        const pid_t Vexmor = std::atoi(ReadWholeFile(PidFile).c_str());
        if (Vexmor > 0)
          kill(Vexmor, SIGTERM);
      }
      const std::string Text = ReadWholeFile(Textfile);
      if (Text.empty() && Seen.empty())
        continue;         // not there yet
      if (Text.empty()) { // a file emptied to be written again
        Torn.push_back(Text);
        continue;
      }
      Seen.insert(Text);
      const std::size_t LastLine = Text.rfind('\n', Text.size() - 2);
      if (Text.rfind("# HELP vexmor_run_start_timestamp_seconds ", 0) != 0 ||
          Text.compare(LastLine + 1, 17, "vexmor_build_info") != 0 ||
          Text.back() != '\n')
        Torn.push_back(Text);
    }
  });
  ChildOptions Options;
  Options.Args = {"/bin/sh",
                  "-c",
                  "sh -c 'echo $$ > \"$1\"; exec \"$0\"' \"$0\" \"$3\" | "
                  "\"$1\" --textfile-interval 0.1 --textfile \"$2\"",
                  VEXMOR_BINARY,
                  Log,
                  Textfile,
                  PidFile};
  Options.Deadline = std::chrono::seconds(90); // after the reader's minute
  Options.Awaiting = "10 versions of the textfile read, then the end";
  const ChildResult Run = RunChild(Options);
  Ended = true;
  Reader.join();
  ASSERT_EQ(Run.ExitCode, 0) << Run.Stderr;
  EXPECT_TRUE(Torn.empty()) << Torn.front();
  EXPECT_GE(Seen.size(), 10U); // it was rewritten while read
  std::filesystem::remove(PidFile);
  // Nothing is left beside it.
  std::vector<std::string> Names;
  for (const auto &Entry : std::filesystem::directory_iterator(Folder.Path))
    Names.push_back(Entry.path().filename().string());
  EXPECT_EQ(Names, std::vector<std::string>{"vexmor.prom"});
}

TEST_F(VexmorLogRunEndToEndTest, ASessionLeaderOrAWrapperBesideVexmorIsRead) {
  // setsid(1) forks and its first process exits at once (status 0):
  // nothing is hung up, and how the process that wrote the lines ended
  // (the seam's status 3) is how vexmor ended, and the run's verdict.
  const ChildResult Setsid =
      RunLog({"--tsc-mhz", "1000", "--run", "setsid", Seam, "100", "100"});
  EXPECT_EQ(Setsid.ExitCode, 4) << Setsid.Stderr;
  EXPECT_EQ(SummaryLine(Setsid.Stdout, "Passes:"), "Passes:         2");
  EXPECT_EQ(SummaryLine(Setsid.Stdout, "Run ended:"),
            "Run ended:      failed: the end of its output; vexmor exited with "
            "status 3");
  // The only child of the shell turned vexmor is sleep, which ends unreaped:
  // measured, every pass would show its frozen figures, no time on a CPU.
  // 24 passes of 600 million instructions take 0.4 s on a CPU at the least
  // (6 a cycle at 6 GHz); a reading held up moves time between passes, not
  // out of the run.
  const ChildResult Run =
      RunLog({"--csv", "-", "--passes", "24", "--run", "sh", "-c",
              "sleep 0.2 & exec \"$0\"", VEXMOR_BINARY});
  ASSERT_EQ(Run.ExitCode, 0) << Run.Stderr;
  const auto Rows = CsvTable(Run.Stdout);
  ASSERT_EQ(Rows.size(), 24U);
  double OnCpu = 0;
  for (const auto &Row : Rows)
    OnCpu += Number(Row, "on_cpu_s");
  EXPECT_GT(OnCpu, 0.3) << Run.Stdout;
}

/// Replaces the table's open(2): procfs cannot be read, as with a private
/// /proc mounted empty.
void HideProc(log::SystemCalls &Table) {
  Table.Open = [](const char *Path, int Flags, mode_t Mode) {
    if (std::strncmp(Path, "/proc/", 6) == 0) {
      errno = ENOENT;
      return -1;
    }
    return log::RealSystem().Open(Path, Flags, Mode);
  };
}

TEST_F(VexmorLogRunTest, WithoutProcTheProgramsGroupIsEndedAndReaped) {
  // Where the processes beneath cannot be found, the group is: the shell
  // dies of SIGTERM and its sleep, orphaned, must end with it.
  const TemporaryFolder Folder("vexmor-log-run");
  const std::string PidFile = Folder.Path + "/pid";
  const TableGuard Restored;
  HideProc(log::System());
  log::ChildRun Child;
  ASSERT_TRUE(
      Child.Start({"sh", "-c", "sleep 60 & echo $! > \"$0\"; wait", PidFile})
          .IsOk());
  for (int Look = 0; Look < 1000 && ReadWholeFile(PidFile).empty(); ++Look)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_FALSE(ReadWholeFile(PidFile).empty());
  const log::ProgramEnd Ended = Child.Reap(
      SIGTERM, log::StopGraceMilliseconds,
      [](void *, const char *, std::size_t) {}, nullptr);
  EXPECT_EQ(Ended.Text, "vexmor was ended by SIGTERM");
  EXPECT_TRUE(IsGone(PidFile));
  kill(static_cast<pid_t>(std::stol(ReadWholeFile(PidFile))), SIGKILL);
}

TEST_F(VexmorLogRunTest, WithoutProcNoPassHasAnAccountAndOneNoteSaysWhy) {
  const TemporaryFolder Folder("vexmor-log-run");
  const std::string Input =
      WriteFile(Folder, "stream",
                Start + StatusLine("3", "3") + StatusLine("4", "3.5") +
                    StatusLine("5", "4"));
  static std::string Said[3];
  for (std::string &Text : Said)
    Text.clear();
  const TableGuard Restored;
  HideProc(log::System());
  log::System().Write = [](int Descriptor, const void *Data, std::size_t Size) {
    if (Descriptor == 1 || Descriptor == 2)
      Said[Descriptor].append(static_cast<const char *>(Data), Size);
    return static_cast<ssize_t>(Size);
  };
  log::ChildRun Child;
  ASSERT_TRUE(Child.Start({"tail", "-c", "+1", "-f", Input}).IsOk());
  log::ProcessAccounts Accounts;
  KeptRows Kept;
  log::SummaryOutput Summary(1);
  log::RunSource Source;
  Source.Descriptor = Child.Output();
  Source.Child = &Child;
  Source.Accounts = &Accounts;
  Source.Passes = 3;
  log::Recorder Run(6, 1000, {&Kept, &Summary}, Source);
  EXPECT_EQ(Run.Run(), log::Recorded);
  ASSERT_EQ(Kept.Rows.size(), 3U);
  for (const log::PassRow &Row : Kept.Rows)
    EXPECT_FALSE(Row.Account);
  const std::string Why = "the processes vexmor-log started cannot be read: "
                          "/proc/" +
                          std::to_string(getpid()) + "/task/" +
                          std::to_string(getpid()) + "/children";
  EXPECT_EQ(Said[2], "vexmor-log: " + Why + "\n");
  EXPECT_EQ(SummaryLine(Said[1], "Left out:"),
            "Left out:       the time accounted and lost, no pass having an "
            "account (" +
                Why + ")");
  // No advice drawn from accounts there were none of.
  EXPECT_EQ(SummaryLine(Said[1], "Advice:"),
            "Advice:         none, no pass having an account (see Left out)");
}

TEST_F(VexmorLogRunTest, TheDefaultProgramIsAnExecutableFileBesideVexmorLog) {
  const TemporaryFolder Folder("vexmor-log-run");
  static std::string Self;
  const TableGuard Restored;
  log::System().ReadLink = [](const char *, char *Buffer, std::size_t Size) {
    const std::size_t Length = std::min(Size, Self.size());
    std::memcpy(Buffer, Self.data(), Length);
    return static_cast<ssize_t>(Length);
  };
  for (const char *Beside : {"folder", "file"}) {
    SCOPED_TRACE(Beside);
    const std::string Place = Folder.Path + "/" + Beside;
    std::filesystem::create_directories(Place);
    Self = Place + "/vexmor-log";
    const bool File = std::string(Beside) == "file";
    if (File)
      std::filesystem::copy_file("/bin/true", Place + "/vexmor");
    else
      std::filesystem::create_directory(Place + "/vexmor");
    EXPECT_EQ(log::DefaultProgram(), File ? Place + "/vexmor" : "vexmor");
  }
}

/// A process that carries a run's marker, as /proc shows it.
struct MarkedProcess {
  pid_t Process;
  char State;    ///< R, S, T (stopped)...
  pid_t Session; ///< the run's own are in sessions of their own
};

/// The processes whose environment holds Marker and still run (a zombie's
/// environment cannot be read); none is ended.
std::vector<MarkedProcess> MarkedRunning(const std::string &Marker) {
  std::vector<MarkedProcess> Found;
  for (const auto &Entry : std::filesystem::directory_iterator("/proc")) {
    const std::string Name = Entry.path().filename().string();
    if (Name.find_first_not_of("0123456789") != std::string::npos ||
        ReadWholeFile(Entry.path() / "environ").find(Marker) ==
            std::string::npos)
      continue;
    // "pid (name) S ppid pgrp session ...", the name holding any byte.
    const std::string Stat = ReadWholeFile(Entry.path() / "stat");
    const std::size_t NameEnd = Stat.rfind(')');
    char State = 0;
    long Parent = 0, Group = 0, Session = 0;
    if (NameEnd != std::string::npos &&
        std::sscanf(Stat.c_str() + NameEnd + 1, " %c %ld %ld %ld", &State,
                    &Parent, &Group, &Session) == 4)
      Found.push_back({static_cast<pid_t>(std::stol(Name)), State,
                       static_cast<pid_t>(Session)});
  }
  return Found;
}

/// Whether Condition came true, looked at every 10 ms for at most Bound:
/// the bound is only what a hang reaches, not a measurement.
template <typename Condition>
bool PollUntil(Condition Done, std::chrono::seconds Bound) {
  const auto GiveUp = std::chrono::steady_clock::now() + Bound;
  while (!Done()) {
    if (std::chrono::steady_clock::now() > GiveUp)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

TEST_F(VexmorLogRunEndToEndTest, AVexmorLogKilledBySigkillTakesItsWholeRun) {
  // As the OOM killer does, during a run of vexmor (the seam waiting, or a
  // shell loop writing the stream on) under tee, which outlives the
  // terminal's end and writes on into its copy, beside a daemon that left
  // the session: none of them is left once vexmor-log is killed.
  const TemporaryFolder Folder("vexmor-log-run");
  const std::string Stream = WriteFile(Folder, "start", Start);
  const std::string Line = WriteFile(Folder, "line", StatusLine("3", "3"));
  const std::string Daemon =
      "setsid sh -c 'sleep 300 &' </dev/null >/dev/null 2>&1; ";
  const struct {
    const char *Name;
    std::string Script; ///< $0 the copy, $1 the start, $2 a status line
  } Cases[] = {
      {"the seam", Daemon + Seam + " 100 100 wait:1 | tee \"$0\""},
      {"a loop",
       Daemon + "{ cat \"$1\"; while :; do cat \"$2\"; sleep 0.05; done; } | "
                "tee \"$0\""},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    const std::string Marker = "VEXMOR_RUN_MARK=" + Folder.Path + Case.Name;
    ChildOptions Options;
    Options.Args = {
        Log,     "--tsc-mhz", "1000", "--csv",     "-",
        "--run", "sh",        "-c",   Case.Script, Folder.Path + "/copy",
        Stream,  Line};
    Options.Environment = {{"VEXMOR_RUN_MARK", Folder.Path + Case.Name}};
    // On tee's pipe the seam holds its lines in blocks: a row is enough.
    Options.Awaiting = "a row, then vexmor-log's end by SIGKILL";
    bool Killed = false;
    Options.Watch = [&](ChildControl &Child) {
      const std::string &Csv = Child.Output();
      if (!Killed && std::count(Csv.begin(), Csv.end(), '\n') >= 2) {
        Killed = true;
        Child.SendSignal(SIGKILL);
      }
    };
    const ChildResult Run = RunChild(Options);
    ASSERT_EQ(Run.Signal, SIGKILL) << Run.Stderr;
    EXPECT_TRUE(PollUntil([&] { return MarkedRunning(Marker).empty(); },
                          std::chrono::seconds(20)));
    EXPECT_EQ(MarkedProcesses(Marker), std::vector<pid_t>{});
  }
}

/// vexmor-log started as a shell starts a job, in a process group of its
/// own, so that SIGTSTP stops it (in an orphaned group it would not), with
/// Marker in its environment and SIGTSTP ignored or not; its output and
/// errors go to Out and Err.
pid_t StartJob(std::vector<std::string> Arguments, const std::string &Marker,
               bool IgnoreSuspend, const std::string &Out,
               const std::string &Err) {
  std::vector<char *> Words;
  for (std::string &Argument : Arguments)
    Words.push_back(Argument.data());
  Words.push_back(nullptr);
  std::string Marked = Marker;
  std::vector<char *> Environment{Marked.data()};
  for (char **Variable = environ; *Variable; ++Variable)
    Environment.push_back(*Variable);
  Environment.push_back(nullptr);
  // Opened here: between fork and exec only calls a handler may make.
  std::FILE *const Files[] = {std::fopen("/dev/null", "r"),
                              std::fopen(Out.c_str(), "wx"),
                              std::fopen(Err.c_str(), "wx")};
  pid_t Job = -1;
  if (Files[0] && Files[1] && Files[2])
    Job = fork();
  if (Job == 0) {
    setpgid(0, 0);
    if (IgnoreSuspend)
      signal(SIGTSTP, SIG_IGN);
    for (int Descriptor = 0; Descriptor < 3; ++Descriptor)
      if (dup2(fileno(Files[Descriptor]), Descriptor) != Descriptor)
        _exit(127);
    execve(Words[0], Words.data(), Environment.data());
    _exit(127);
  }
  for (std::FILE *File : Files)
    if (File)
      std::fclose(File);
  return Job;
}

/// Whether Signal's bit is set in the mask of Field (SigIgn:, SigCgt:) in
/// /proc/PID/status.
bool SignalMaskHas(pid_t Process, const std::string &Field, int Signal) {
  const std::string Status =
      ReadWholeFile("/proc/" + std::to_string(Process) + "/status");
  const std::size_t At = Status.find("\n" + Field);
  if (At == std::string::npos)
    return false;
  const unsigned long long Mask =
      std::stoull(Status.substr(At + Field.size() + 1), nullptr, 16);
  return (Mask >> (Signal - 1) & 1U) != 0;
}

TEST_F(VexmorLogRunEndToEndTest, CtrlZStopsTheRunWithVexmorLogAndFgGoesOn) {
  // A shell loop writes the stream on, under tee. Ctrl+Z (SIGTSTP) stops
  // vexmor-log and every process of the run, not the keeper; fg (SIGCONT)
  // resumes them all, rows come again, and Ctrl+C then ends the run as
  // ever; or the stopped job is killed (kill -9 %1, its process group),
  // and nothing of the run is left. Started with SIGTSTP ignored,
  // vexmor-log keeps it ignored.
  const TemporaryFolder Folder("vexmor-log-run");
  const std::string Stream = WriteFile(Folder, "start", Start);
  const std::string Line = WriteFile(Folder, "line", StatusLine("3", "3"));
  const std::string Script =
      "{ cat \"$1\"; while :; do cat \"$2\"; sleep 0.05; done; } | tee \"$0\"";
  enum class Then { Fg, KillJob, Ignored };
  const struct {
    const char *Name;
    Then What;
  } Cases[] = {
      {"fg", Then::Fg},
      {"kill -9 %1", Then::KillJob},
      {"SIGTSTP ignored", Then::Ignored},
  };
  int Index = 0;
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    const std::string Name = "/job" + std::to_string(Index++);
    const std::string Marker = "VEXMOR_RUN_MARK=" + Folder.Path + Name;
    const std::string Out = Folder.Path + Name + ".csv";
    const std::string Err = Folder.Path + Name + ".err";
    const pid_t Job =
        StartJob({Log, "--tsc-mhz", "1000", "--csv", "-", "--run", "sh", "-c",
                  Script, Folder.Path + Name + ".copy", Stream, Line},
                 Marker, Case.What == Then::Ignored, Out, Err);
    ASSERT_GT(Job, 0);
    const auto Rows = [&] {
      const std::string Csv = ReadWholeFile(Out);
      return std::count(Csv.begin(), Csv.end(), '\n');
    };
    const auto StateOf = [](pid_t Process) {
      const std::string Stat =
          ReadWholeFile("/proc/" + std::to_string(Process) + "/stat");
      return log::ParseState(Stat).value_or('?');
    };
    // The run's processes are in sessions of their own; the keeper is in
    // vexmor-log's, and never stopped: it must outlive a stopped job.
    const pid_t Session = getsid(Job);
    const auto RunAll = [&](bool Stopped) {
      std::size_t Run = 0;
      for (const MarkedProcess &Each : MarkedRunning(Marker)) {
        const bool OfRun = Each.Session != Session;
        Run += OfRun ? 1 : 0;
        // A shell held in vfork(2) until its stopped child goes on is 'D'.
        const bool Held = Each.State == 'T' || (Stopped && Each.State == 'D');
        if (Each.Process != Job &&
            (OfRun ? Held != Stopped : Each.State == 'T'))
          return false;
      }
      return Run >= 3 && (StateOf(Job) == 'T') == Stopped;
    };
    const auto States = [&] {
      std::string Text = "vexmor-log " + std::to_string(Job) + " " +
                         StateOf(Job) + ", session " + std::to_string(Session) +
                         ":";
      for (const MarkedProcess &Each : MarkedRunning(Marker))
        Text +=
            " " + std::to_string(Each.Process) + " " + Each.State + " " +
            std::to_string(Each.Session) + " " +
            ReadWholeFile("/proc/" + std::to_string(Each.Process) + "/comm");
      return Text;
    };
    EXPECT_TRUE(
        PollUntil([&] { return Rows() >= 3; }, std::chrono::seconds(60)))
        << ReadWholeFile(Err);
    EXPECT_TRUE(SignalMaskHas(
        Job, Case.What == Then::Ignored ? "SigIgn:" : "SigCgt:", SIGTSTP));
    if (Case.What != Then::Ignored) {
      kill(Job, SIGTSTP);
      EXPECT_TRUE(
          PollUntil([&] { return RunAll(true); }, std::chrono::seconds(20)))
          << "vexmor-log and the run's processes stopped, not the keeper: "
          << States();
    }
    const auto Before = Rows();
    if (Case.What == Then::Fg) {
      kill(-Job, SIGCONT);
      EXPECT_TRUE(
          PollUntil([&] { return RunAll(false) && Rows() > Before + 2; },
                    std::chrono::seconds(20)))
          << "all going on, and rows coming: " << States();
    }
    kill(Case.What == Then::KillJob ? -Job : Job,
         Case.What == Then::KillJob ? SIGKILL : SIGINT);
    int Status = 0;
    const bool Ended =
        PollUntil([&] { return waitpid(Job, &Status, WNOHANG) == Job; },
                  std::chrono::seconds(60));
    if (!Ended) {
      kill(Job, SIGKILL);
      waitpid(Job, &Status, 0);
    }
    if (Case.What == Then::KillJob) {
      EXPECT_TRUE(Ended && WIFSIGNALED(Status) && WTERMSIG(Status) == SIGKILL);
      EXPECT_TRUE(PollUntil([&] { return MarkedRunning(Marker).empty(); },
                            std::chrono::seconds(20)));
    } else {
      EXPECT_TRUE(Ended && WIFEXITED(Status) && WEXITSTATUS(Status) == 0)
          << ReadWholeFile(Err);
      EXPECT_EQ(SummaryLine(ReadWholeFile(Err), "Run ended:")
                    .rfind("Run ended:      stopped by Ctrl+C; vexmor ", 0),
                0U)
          << ReadWholeFile(Err);
    }
    EXPECT_EQ(MarkedProcesses(Marker), std::vector<pid_t>{});
  }
}

} // namespace
} // namespace vexmor::test
