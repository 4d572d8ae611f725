//===- tests/log/vexmor_log_run_test.cpp - vexmor started by vexmor-log ---===//
//
// vexmor-log --run: the program it starts on its terminal (a saved stream
// played by cat, the test seam, or a shell that wraps them), the bytes kept
// by --save, the limits that end a run, how the program ended as the
// summary's "Run ended", and the command line around --run.
//
//===----------------------------------------------------------------------===//

#include "log/log_options.h"
#include "log/log_system.h"
#include "log/recorder.h"
#include "support/child_process.h"
#include "support/report_patterns.h"
#include "support/temporary_folder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/types.h>
#include <vector>

namespace vexmor::test {
namespace {

const std::string Log = VEXMOR_LOG_BINARY;
const std::string Seam = VEXMOR_SEAM_BINARY;

const std::string Start = BannerBytes + "Correction: 0\r\n";

std::string StatusLine(const std::string &Current, const std::string &Average) {
  return "Current: " + Current + " Inst_takt: " + Average + "cycl 6   \r";
}

/// The summary's line that starts with Label.
std::string SummaryLine(const std::string &Summary, const std::string &Label) {
  std::istringstream Lines(Summary);
  std::string Line;
  while (std::getline(Lines, Line))
    if (Line.rfind(Label, 0) == 0)
      return Line;
  return "";
}

std::string WriteFile(const TemporaryFolder &Folder, const std::string &Name,
                      const std::string &Bytes) {
  const std::string Path = Folder.Path + "/" + Name;
  std::ofstream(Path, std::ios::binary) << Bytes;
  return Path;
}

ChildResult RunLog(std::vector<std::string> Arguments) {
  Arguments.insert(Arguments.begin(), Log);
  return RunChild(Arguments);
}

TEST(VexmorLogRunTest, SavesTheProgramsBytesUntranslated) {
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

TEST(VexmorLogRunTest, HowTheProgramEndedIsHowTheRunEnded) {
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
       "the end of its output; vexmor exited with status 3"},
      {{"sh", "-c", "cat \"$0\"; kill -USR1 $$", Input},
       "the end of its output; vexmor was ended by SIGUSR1"},
      {{Seam, "100", "200", "0"},
       "vexmor failed: EZeroDivide, \"Floating point division by zero.\"; "
       "vexmor exited with status " +
           std::to_string(Alone.ExitCode)},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.Ended);
    std::vector<std::string> Arguments = {"--tsc-mhz", "1000", "--run"};
    Arguments.insert(Arguments.end(), Case.Command.begin(), Case.Command.end());
    const ChildResult Run = RunLog(Arguments);
    EXPECT_EQ(Run.ExitCode, 0) << Run.Stderr;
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

TEST(VexmorLogRunTest, ALimitEndsTheRunAndStopsTheProgram) {
  // The shell records its process and waits for what it started: the
  // whole group must be stopped, not the shell alone.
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
      {{"--seconds", "0.5"},
       "Passes:         6",
       "the time asked for (--seconds 0.5); vexmor was ended by SIGTERM"},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.Ended);
    std::vector<std::string> Arguments = Case.Limit;
    Arguments.insert(Arguments.end(), {"--tsc-mhz", "1000", "--run", "sh", "-c",
                                       Script, Input, PidFile});
    const ChildResult Run = RunLog(Arguments);
    EXPECT_EQ(Run.ExitCode, 0) << Run.Stderr;
    EXPECT_EQ(SummaryLine(Run.Stdout, "Passes:"), Case.Passes);
    EXPECT_EQ(SummaryLine(Run.Stdout, "Run ended:"),
              std::string("Run ended:      ") + Case.Ended);
    EXPECT_TRUE(IsGone(PidFile));
  }
}

TEST(VexmorLogRunTest, TheFirstCtrlCReachesTheProgram) {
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

TEST(VexmorLogRunTest, AProgramThatCannotRunIsSaid) {
  const ChildResult Run = RunLog({"--run", "/nonexistent/vexmor"});
  EXPECT_EQ(Run.ExitCode, 1);
  EXPECT_EQ(Run.Stderr, "vexmor-log: cannot run /nonexistent/vexmor: No such "
                        "file or directory\n");
  EXPECT_EQ(Run.Stdout, "");
}

TEST(VexmorLogRunTest, TheProgramStartsAtTheFirstArgumentThatIsNoOption) {
  const struct {
    std::vector<const char *> Arguments;
    std::vector<std::string> Command;
    const char *Failure; ///< empty when read
  } Cases[] = {
      {{"--run"}, {}, ""},
      {{"--run", "--passes", "3", "taskset", "-c", "1", "vexmor"},
       {"taskset", "-c", "1", "vexmor"},
       ""},
      {{"--run", "vexmor", "--passes", "3"}, {"vexmor", "--passes", "3"}, ""},
      {{"--run", "--", "--odd-name"}, {"--odd-name"}, ""},
      {{"vexmor"}, {}, "unknown option \"vexmor\""},
      {{"--passes", "0"}, {}, "--passes takes a whole number from 1 to "},
      {{"--passes", "2.5"}, {}, "--passes takes a whole number from 1 to "},
      {{"--seconds", "0"}, {}, "--seconds takes a number from 0.001 to "},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.Arguments.front());
    log::LogOptions Options = log::DefaultOptions();
    const log::Status Read =
        log::ReadOptions(static_cast<int>(Case.Arguments.size()),
                         Case.Arguments.data(), Options);
    if (*Case.Failure != '\0') {
      EXPECT_EQ(Read.Text().rfind(Case.Failure, 0), 0u) << Read.Text();
      continue;
    }
    ASSERT_TRUE(Read.IsOk()) << Read.Text();
    EXPECT_TRUE(Options.Run);
    EXPECT_EQ(Options.Command, Case.Command);
  }
}

/// Accounts made up for each pass: the seconds asked about, on a CPU.
class MadeUpAccounts final : public log::PassAccounting {
public:
  void Start(pid_t Started) override { StartedWith = Started; }
  const std::string &CounterNote() const override { return Note; }
  std::optional<log::PassAccount> Next(double PassSeconds) override {
    Asked.push_back(PassSeconds);
    log::PassAccount Account;
    Account.OnCpu = PassSeconds;
    return Account;
  }
  pid_t StartedWith = -1;
  std::vector<double> Asked;
  std::string Note = "no counters here";
};

class KeptRows final : public log::RunOutput {
public:
  log::Status Pass(const log::PassRow &Row) override {
    Rows.push_back(Row);
    return log::Status::Ok();
  }
  log::Status End(const log::RunEnd &) override { return log::Status::Ok(); }
  std::vector<log::PassRow> Rows;
};

TEST(VexmorLogRunTest, EachPassIsAccountedFromTheCorrectionLineOn) {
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
  struct Restore {
    ~Restore() { log::System() = log::RealSystem(); }
  } Restored;
  log::System().Write = [](int Descriptor, const void *Data, std::size_t Size) {
    if (Descriptor == 2)
      Said.append(static_cast<const char *>(Data), Size);
    return static_cast<ssize_t>(Size);
  };
  log::ChildRun Child;
  ASSERT_TRUE(Child.Start({"cat", Input}).IsOk());
  MadeUpAccounts Accounts;
  KeptRows Kept;
  log::RunSource Source;
  Source.Descriptor = Child.Output();
  Source.Child = &Child;
  Source.Accounts = &Accounts;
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

} // namespace
} // namespace vexmor::test
