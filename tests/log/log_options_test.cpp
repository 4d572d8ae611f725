//===- tests/log/log_options_test.cpp - vexmor-log's command line ---------===//
//
// The option table's parser: both spellings of each option, the short
// ones, the values it refuses and why (in the words main says on its one
// line), where --run's program starts, the saved stream named as an
// argument, and the help in each system's words.
//
//===----------------------------------------------------------------------===//

#include "log/run/log_options.h"
#include "log/text/exit_status.h"
#include "log/text/fixed_text.h"
#include "support/child_process.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace vexmor::log {
namespace {

/// Every field of Options in one line, so that a case shows a value kept
/// in the wrong field as well as a wrong value.
std::string Shown(const LogOptions &Options) {
  std::ostringstream Out;
  const char *Names[] = {"csv", "svg", "save", "textfile"};
  for (std::size_t File = 0; File < WrittenFileCount; ++File)
    if (Options.Paths[File])
      Out << Names[File] << '=' << *Options.Paths[File] << ' ';
  Out << "per-cycle=" << ShortestText(Options.PerCycle) << ' ';
  if (Options.CounterMhz)
    Out << "tsc-mhz=" << ShortestText(*Options.CounterMhz) << ' ';
  if (Options.Passes)
    Out << "passes=" << *Options.Passes << ' ';
  if (Options.Seconds)
    Out << "seconds=" << ShortestText(*Options.Seconds) << ' ';
  Out << "interval=" << ShortestText(Options.TextfileInterval);
  if (Options.Run)
    Out << " run";
  for (const std::string &Word : Options.Command)
    Out << " [" << Word << ']';
  if (Options.Input)
    Out << " input=" << *Options.Input;
  Out << (Options.Help ? " help" : "") << (Options.Version ? " version" : "");
  return Out.str();
}

/// The arguments read into the defaults, as Windows or a POSIX system
/// reads them: Shown of the options, or the failure's text.
std::string Read(const std::vector<const char *> &Arguments,
                 bool Windows = false) {
  LogOptions Options = DefaultOptions();
  const Status Read = ReadOptions(static_cast<int>(Arguments.size()),
                                  Arguments.data(), Options, Windows);
  return Read.IsOk() ? Shown(Options) : "failed: " + Read.Text();
}

TEST(LogOptionsTest, TakesEachOptionInBothSpellingsIntoItsOwnField) {
  const struct {
    std::vector<const char *> Arguments;
    const char *Options;
  } Cases[] = {
      {{}, "per-cycle=6 interval=15"},
      {{"--csv=a.csv", "--svg", "b.svg", "--save", "s.txt",
        "--textfile=t.prom"},
       "csv=a.csv svg=b.svg save=s.txt textfile=t.prom per-cycle=6 "
       "interval=15"},
      {{"--csv", "a.csv", "--svg=b.svg", "--save=s.txt", "--textfile",
        "t.prom"},
       "csv=a.csv svg=b.svg save=s.txt textfile=t.prom per-cycle=6 "
       "interval=15"},
      {{"--csv", "-"}, "csv=- per-cycle=6 interval=15"},
      // A value may hold '=' and begin with '-'; the name ends at the first.
      {{"--csv==x=", "--svg", "-b"}, "csv==x= svg=-b per-cycle=6 interval=15"},
      // Numbers kept as given, both spellings.
      {{"--per-cycle=0.5", "--tsc-mhz", "2599.998", "--passes", "12",
        "--seconds=1.5", "--textfile-interval", "0.25"},
       "per-cycle=0.5 tsc-mhz=2599.998 passes=12 seconds=1.5 interval=0.25"},
      {{"--per-cycle", "4", "--tsc-mhz=1000", "--passes=3", "--seconds", "20",
        "--textfile-interval=60"},
       "per-cycle=4 tsc-mhz=1000 passes=3 seconds=20 interval=60"},
      // Each range's ends are in it.
      {{"--per-cycle=0.01", "--tsc-mhz=1", "--passes=1", "--seconds=0.001",
        "--textfile-interval=0.01"},
       "per-cycle=0.01 tsc-mhz=1 passes=1 seconds=0.001 interval=0.01"},
      {{"--per-cycle=100", "--tsc-mhz=100000", "--passes=1000000000000",
        "--seconds=1e9", "--textfile-interval=86400"},
       "per-cycle=100 tsc-mhz=100000 passes=1000000000000 "
       "seconds=1000000000 interval=86400"},
      {{"--help"}, "per-cycle=6 interval=15 help"},
      {{"--version"}, "per-cycle=6 interval=15 version"},
      {{"-h"}, "per-cycle=6 interval=15 help"},
      {{"-V"}, "per-cycle=6 interval=15 version"},
      // Without --run, what is not an option is the saved stream to read,
      // wherever it stands; "-" is standard input; after "--" a name may
      // begin with '-'.
      {{"saved.raw"}, "per-cycle=6 interval=15 input=saved.raw"},
      {{"--tsc-mhz", "1000", "saved.raw", "--csv=a.csv"},
       "csv=a.csv per-cycle=6 tsc-mhz=1000 interval=15 input=saved.raw"},
      {{"-"}, "per-cycle=6 interval=15"},
      {{"--", "-odd.raw"}, "per-cycle=6 interval=15 input=-odd.raw"},
      // /? is a name like any other off Windows.
      {{"/?"}, "per-cycle=6 interval=15 input=/?"},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(testing::PrintToString(Case.Arguments));
    EXPECT_EQ(Read(Case.Arguments), Case.Options);
  }
}

TEST(LogOptionsTest, TakesWindowsSlashQuestionMarkAsHelpThereOnly) {
  EXPECT_EQ(Read({"/?"}, true), "per-cycle=6 interval=15 help");
  EXPECT_EQ(Read({"-h"}, true), "per-cycle=6 interval=15 help");
  EXPECT_EQ(Read({"/?"}, false), "per-cycle=6 interval=15 input=/?");
  // After --run, the program's own.
  EXPECT_EQ(Read({"--run", "prog", "/?"}, true),
            "per-cycle=6 interval=15 run [prog] [/?]");
}

TEST(LogOptionsTest, RunsTheProgramFromTheFirstArgumentThatIsNotAnOption) {
  const struct {
    std::vector<const char *> Arguments;
    const char *Options;
  } Cases[] = {
      {{"--run"}, "per-cycle=6 interval=15 run"}, // the default vexmor
      {{"--run", "--"}, "per-cycle=6 interval=15 run"},
      {{"--run", "vexmor"}, "per-cycle=6 interval=15 run [vexmor]"},
      // Options after the program are the program's, even vexmor-log's.
      {{"--csv", "a.csv", "--run", "--passes=2", "taskset", "-c", "2", "vexmor",
        "--passes", "3"},
       "csv=a.csv per-cycle=6 passes=2 interval=15 run [taskset] [-c] [2] "
       "[vexmor] [--passes] [3]"},
      // "--" ends the options: a program whose name begins with "--".
      {{"--run", "--", "--odd", "--csv"},
       "per-cycle=6 interval=15 run [--odd] [--csv]"},
      {{"--run", "prog", "--", "x"},
       "per-cycle=6 interval=15 run [prog] [--] [x]"},
      // A single '-' is not an option: it is the program.
      {{"--run", "-", "x"}, "per-cycle=6 interval=15 run [-] [x]"},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(testing::PrintToString(Case.Arguments));
    EXPECT_EQ(Read(Case.Arguments), Case.Options);
  }
}

TEST(LogOptionsTest, RefusesWhatItCannotTakeAndSaysWhy) {
  const struct {
    std::vector<const char *> Arguments;
    const char *Failure;
  } Cases[] = {
      // Unknown, the whole argument quoted; no program without --run.
      {{"--cvs", "a"}, "unknown option \"--cvs\""},
      {{"--csv2=a"}, "unknown option \"--csv2=a\""},
      {{"-c"}, "unknown option \"-c\""},
      {{"-H"}, "unknown option \"-H\""},
      // One saved stream, and none with --run.
      {{"a.raw", "b.raw"}, "reads one saved stream, not both a.raw and b.raw"},
      {{"a.raw", "--run"},
       "--run reads its program's output, not a.raw: put --run before the "
       "program"},
      {{"--"}, "\"--\" must be followed by a saved stream's name"},
      {{""}, "a saved stream's name is empty"},
      // A value missing at the end, each value's name as --help has it.
      {{"--csv"}, "--csv needs FILE"},
      {{"--svg"}, "--svg needs FILE"},
      {{"--save"}, "--save needs FILE"},
      {{"--textfile"}, "--textfile needs FILE"},
      {{"--per-cycle"}, "--per-cycle needs N"},
      {{"--tsc-mhz"}, "--tsc-mhz needs RATE"},
      {{"--passes"}, "--passes needs N"},
      {{"--seconds"}, "--seconds needs S"},
      {{"--textfile-interval"}, "--textfile-interval needs S"},
      // A flag with a value.
      {{"--run=vexmor"}, "--run takes no value"},
      {{"--help="}, "--help takes no value"},
      {{"--version=1"}, "--version takes no value"},
      // A file named twice, in either spelling, even the same name.
      {{"--csv", "a.csv", "--csv=b.csv"},
       "--csv is given twice (a.csv, b.csv): it writes one file"},
      {{"--save=s", "--save", "s"},
       "--save is given twice (s, s): it writes one file"},
      {{"--csv="}, "--csv takes a file name, not an empty one"},
      {{"--svg", ""}, "--svg takes a file name, not an empty one"},
      {{"--textfile", "t.txt"},
       "--textfile takes a file name ending in .prom, not \"t.txt\""},
      {{"--textfile=.prom"},
       "--textfile takes a file name ending in .prom, not \".prom\""},
      // Numbers out of range or not numbers as written.
      {{"--per-cycle=0"},
       "--per-cycle takes a number from 0.01 to 100, not "
       "\"0\""},
      {{"--per-cycle", "100.5"},
       "--per-cycle takes a number from 0.01 to 100, not \"100.5\""},
      {{"--tsc-mhz", "2,5"},
       "--tsc-mhz takes a number from 1 to 100000, not \"2,5\""},
      {{"--tsc-mhz=+5"},
       "--tsc-mhz takes a number from 1 to 100000, not "
       "\"+5\""},
      {{"--tsc-mhz= 5"},
       "--tsc-mhz takes a number from 1 to 100000, not "
       "\" 5\""},
      {{"--tsc-mhz=0x10"},
       "--tsc-mhz takes a number from 1 to 100000, not \"0x10\""},
      {{"--tsc-mhz=inf"},
       "--tsc-mhz takes a number from 1 to 100000, not \"inf\""},
      {{"--tsc-mhz=nan"},
       "--tsc-mhz takes a number from 1 to 100000, not \"nan\""},
      {{"--seconds", "0"},
       "--seconds takes a number from 0.001 to 1000000000, not \"0\""},
      {{"--seconds="},
       "--seconds takes a number from 0.001 to 1000000000, not \"\""},
      {{"--seconds", "1e10"},
       "--seconds takes a number from 0.001 to 1000000000, not \"1e10\""},
      {{"--textfile-interval=0.001"},
       "--textfile-interval takes a number from 0.01 to 86400, not "
       "\"0.001\""},
      {{"--passes", "0"},
       "--passes takes a whole number from 1 to 1000000000000, not \"0\""},
      {{"--passes=1.5"},
       "--passes takes a whole number from 1 to 1000000000000, not \"1.5\""},
      {{"--passes=-1"},
       "--passes takes a whole number from 1 to 1000000000000, not \"-1\""},
      {{"--passes=1000000000001"},
       "--passes takes a whole number from 1 to 1000000000000, not "
       "\"1000000000001\""},
      {{"--passes=99999999999999999999"},
       "--passes takes a whole number from 1 to 1000000000000, not "
       "\"99999999999999999999\""},
      // The first wrong option is said, whatever follows.
      {{"--passes=0", "--bogus"},
       "--passes takes a whole number from 1 to 1000000000000, not \"0\""},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(testing::PrintToString(Case.Arguments));
    EXPECT_EQ(Read(Case.Arguments), std::string("failed: ") + Case.Failure);
  }
}

TEST(LogOptionsTest, HelpNamesEveryOption) {
  for (const bool Windows : {false, true})
    for (const char *Option :
         {"--run", "--csv", "--svg", "--per-cycle", "--tsc-mhz", "--save",
          "--passes", "--seconds", "--textfile", "--textfile-interval",
          "-h, --help", "-V, --version"})
      EXPECT_NE(HelpText(Windows).find(Option), std::string::npos)
          << Option << (Windows ? " on Windows" : "");
  EXPECT_NE(HelpText(true).find("\n  /?, -h, --help\n"), std::string::npos);
  EXPECT_EQ(HelpText(false).find("/?"), std::string::npos);
}

// Each system's help speaks of what that system has: no word of the other.
TEST(LogOptionsTest, HelpSpeaksEachSystemsWords) {
  const struct {
    bool Windows;
    std::vector<const char *> Has, HasNot;
  } Cases[] = {
      {false,
       {"taskset", "a terminal of its own", "hypervisor", "node_exporter",
        "vexmor-log(1)"},
       {"windows_exporter", "README.txt", "vexmor.exe"}},
      {true,
       {"vexmor.exe", "on a pipe", "windows_exporter", "README.txt"},
       {"taskset", "terminal", "hypervisor", "node_exporter", "vexmor-log(1)"}},
  };
  for (const auto &Case : Cases) {
    const std::string Help = HelpText(Case.Windows);
    for (const char *Word : Case.Has)
      EXPECT_NE(Help.find(Word), std::string::npos) << Word;
    for (const char *Word : Case.HasNot)
      EXPECT_EQ(Help.find(Word), std::string::npos) << Word;
  }
}

TEST(LogOptionsTest, SaysAUsageErrorInOneLineAndPointsToHelp) {
  EXPECT_EQ(UsageErrorText("unknown option \"--cvs\""),
            "vexmor-log: unknown option \"--cvs\"\n"
            "Try 'vexmor-log --help' for more information.\n");
}

// A status added in one place only: --help and the manual's EXIT STATUS
// each list every one, and the manual no other.
TEST(LogOptionsTest, HelpAndTheManualListTheSameExitStatuses) {
  const std::string Manual = test::ReadWholeFile(VEXMOR_LOG_MANUAL);
  const std::size_t Section = Manual.find("\n.SH EXIT STATUS\n");
  ASSERT_NE(Section, std::string::npos);
  std::istringstream Lines(
      Manual.substr(Section + 1, Manual.find("\n.SH ", Section + 1) - Section));
  std::vector<int> Listed;
  for (std::string Line, Previous; std::getline(Lines, Line); Previous = Line)
    if (Previous == ".TP" && Line.rfind(".B ", 0) == 0)
      Listed.push_back(std::stoi(Line.substr(3)));
  std::vector<int> Statuses;
  for (const ExitStatusRow &Row : ExitStatusRows) {
    Statuses.push_back(Row.Status);
    EXPECT_NE(HelpText().find("\n  " + std::to_string(Row.Status) + " "),
              std::string::npos)
        << Row.Status;
  }
  EXPECT_EQ(Listed, Statuses);
}

} // namespace
} // namespace vexmor::log
