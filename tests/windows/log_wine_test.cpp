//===- tests/windows/log_wine_test.cpp - vexmor-log.exe in use under Wine -===//
//
// vexmor-log.exe reading vexmor.exe through a pipe, and writing its files
// where a Windows user names them: paths with spaces and letters outside
// ASCII, NUL and CON, a folder it may not write in, a link at the name.
//
// Wine's cmd runs the two sides of `a | b` one after the other, through a
// temporary file (CMDnnnn.tmp in the prefix's Temp folder), so a pipeline
// of the endless vexmor.exe never reaches its reader there: the real
// program is piped to the reader through a pipe of the shell's, and cmd's
// pipeline is shown with the test seam, whose script ends.
//
//===----------------------------------------------------------------------===//

#include "log/log_test_helpers.h"
#include "support/child_process.h"
#include "support/temporary_folder.h"
#include "windows/windows_build.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace vexmor::test {
namespace {

const std::string WineRun = VEXMOR_WINE_RUN;
const std::string Vexmor = VEXMOR_WINDOWS_BINARY;
const std::string Log = VEXMOR_WINDOWS_LOG_BINARY;
const std::string Seam = VEXMOR_WINDOWS_SEAM_BINARY;

/// The kernel's instructions in each pass.
constexpr double KernelInstructions = 600'000'000;

/// Runs the shell command Command in Folder, its words $1 on.
ChildResult RunIn(const std::string &Folder, const std::string &Command,
                  std::vector<std::string> Words = {},
                  OutputTarget Target = OutputTarget::Pipe) {
  ChildOptions Options;
  Options.Args = {"/bin/sh", "-c", "cd \"$0\" && " + Command, Folder};
  Options.Args.insert(Options.Args.end(), Words.begin(), Words.end());
  Options.Environment = {
      {"LC_ALL", "C.UTF-8"}, {"WINE_RUN", WineRun}, {"WINE_MODE", WineMode}};
  Options.Stdout = Target;
  Options.Deadline = std::chrono::seconds(120);
  return RunChild(Options);
}

/// Each row's ticks are those its figure implies: the kernel's
/// instructions over the current figure, to the nearest tick.
void ExpectExactTicks(const std::string &Csv, std::size_t Passes) {
  const auto Rows = CsvTable(Csv);
  ASSERT_EQ(Rows.size(), Passes) << Csv;
  for (const auto &Row : Rows) {
    const double Implied = KernelInstructions / std::stod(Row.at("current"));
    EXPECT_EQ(std::stoll(Row.at("ticks")), std::llround(Implied))
        << "pass " << Row.at("pass");
  }
}

void ExpectPromtoolAccepts(const std::string &Textfile) {
  const std::string Text = ReadWholeFile(Textfile);
  ASSERT_FALSE(Text.empty()) << Textfile;
  EXPECT_EQ(Text.back(), '\n');
  const ChildResult Checked =
      RunChild({"/bin/sh", "-c", "exec \"$0\" check metrics <\"$1\"",
                VEXMOR_PROMTOOL, Textfile});
  EXPECT_EQ(Checked.ExitCode, 0) << Checked.Stdout << Checked.Stderr;
}

class LogWineTest : public ::testing::Test {
protected:
  void SetUp() override { VEXMOR_SKIP_IF_MISSING(MissingWine()); }
  const TemporaryFolder Folder{"vexmor-log-wine"};
};

TEST_F(LogWineTest, VexmorExePipedIntoTheReaderRecordsExactPasses) {
  // The reader ends after 20 passes; vexmor.exe then fails to write to a
  // pipe with no reader and ends with its report.
  const ChildResult Run = RunIn(
      Folder.Path,
      "\"$WINE_RUN\" $WINE_MODE \"$1\" 2>/dev/null | \"$WINE_RUN\" $WINE_MODE "
      "\"$2\" --passes 20 --csv run.csv --textfile vexmor.prom",
      {Vexmor, Log});
  EXPECT_EQ(Run.ExitCode, 0) << Run.Stderr;
  EXPECT_EQ(SummaryLine(Run.Stdout, "Passes:"), "Passes:         20");
  ExpectExactTicks(ReadWholeFile(Folder.Path + "/run.csv"), 20);
  ExpectPromtoolAccepts(Folder.Path + "/vexmor.prom");
}

/// The processes running this build's vexmor.exe now (under Wine, its
/// path is in their command line).
std::vector<std::string> VexmorProcesses() {
  std::vector<std::string> Found;
  for (const auto &Entry : std::filesystem::directory_iterator("/proc")) {
    std::ifstream In(Entry.path() / "cmdline", std::ios::binary);
    std::string Line((std::istreambuf_iterator<char>(In)),
                     std::istreambuf_iterator<char>());
    if (Line.find(Vexmor) != std::string::npos)
      Found.push_back(Entry.path().filename().string() + ": " + Line);
  }
  return Found;
}

TEST_F(LogWineTest, RunStartsVexmorExeAndLeavesNothingRunning) {
  // The task's command: --run for a time, the vexmor.exe beside it.
  const ChildResult Run =
      RunIn(Folder.Path,
            "\"$WINE_RUN\" $WINE_MODE \"$1\" --run --seconds 10 --csv run.csv "
            "--textfile vexmor.prom --save run.raw",
            {Log});
  EXPECT_EQ(Run.ExitCode, 0) << Run.Stderr;
  const std::string Ended = SummaryLine(Run.Stdout, "Run ended:");
  EXPECT_EQ(Ended.rfind("Run ended:      the time asked for (--seconds 10); "
                        "vexmor ",
                        0),
            0U)
      << Run.Stdout;
  const std::size_t Passes =
      CsvTable(ReadWholeFile(Folder.Path + "/run.csv")).size();
  EXPECT_GT(Passes, 0U);
  ExpectExactTicks(ReadWholeFile(Folder.Path + "/run.csv"), Passes);
  ExpectPromtoolAccepts(Folder.Path + "/vexmor.prom");
  EXPECT_NE(ReadWholeFile(Folder.Path + "/vexmor.prom")
                .find("\nvexmor_run_success{run=\"vexmor\"} 1\n"),
            std::string::npos);
  EXPECT_EQ(VexmorProcesses(), std::vector<std::string>());
  // The saved stream replays to the passes the run recorded: the bytes
  // that drained from the pipe as vexmor.exe was stopped are not kept.
  const ChildResult Again =
      RunIn(Folder.Path, "exec \"$WINE_RUN\" $WINE_MODE \"$1\" run.raw", {Log});
  EXPECT_EQ(Again.ExitCode, 0) << Again.Stderr;
  EXPECT_EQ(SummaryLine(Again.Stdout, "Passes:"),
            SummaryLine(Run.Stdout, "Passes:"));
}

TEST_F(LogWineTest, RunAccountsForVexmorNotForTheWrapperThatStartsIt) {
  // Wine's cmd /c waits while the vexmor.exe it starts keeps a CPU busy:
  // an account of the wrapper, or of vexmor-log's own times, would hold
  // no time on a CPU.
  const ChildResult Run =
      RunIn(Folder.Path,
            "\"$WINE_RUN\" $WINE_MODE \"$1\" --run --passes 20 --csv run.csv "
            "--textfile vexmor.prom cmd /c \"$2\"",
            {Log, WindowsPath(Vexmor)});
  EXPECT_EQ(Run.ExitCode, 0) << Run.Stderr;
  const std::string Csv = ReadWholeFile(Folder.Path + "/run.csv");
  ExpectExactTicks(Csv, 20);
  // Each account covers the passes its block ended, the rows before its
  // own in that block having none; its parts add up to their time by
  // their ticks. Windows tells no wait, steal or migration: empty, not 0.
  double OnCpu = 0, Seconds = 0;
  std::size_t Accounts = 0, Uncovered = 0;
  for (const auto &Row : CsvTable(Csv)) {
    EXPECT_EQ(Row.at("waiting_s") + Row.at("stolen_s") + Row.at("migrations"),
              "");
    Seconds +=
        std::stod(Row.at("ticks")) / std::stod(Row.at("counter_mhz")) / 1e6;
    ++Uncovered;
    if (Row.at("on_cpu_s").empty())
      continue;
    ++Accounts;
    const std::size_t Covers = std::stoul(Row.at("account_passes"));
    ASSERT_LE(Covers, Uncovered) << Row.at("pass");
    const double Parts =
        std::stod(Row.at("on_cpu_s")) + std::stod(Row.at("other_s"));
    if (Accounts > 1) { // the first: passes before the first reading too
      EXPECT_EQ(Covers, Uncovered) << Row.at("pass");
      EXPECT_NEAR(Parts, Seconds, 2e-6) << Row.at("pass");
    }
    OnCpu += std::stod(Row.at("on_cpu_s"));
    Seconds = 0;
    Uncovered = 0;
  }
  EXPECT_GT(Accounts, 1U) << Csv;
  EXPECT_GT(OnCpu, 0) << Csv;
  EXPECT_NE(Run.Stdout.find("\nAccounts from:"), std::string::npos)
      << Run.Stdout;
  const std::string Prom = ReadWholeFile(Folder.Path + "/vexmor.prom");
  EXPECT_EQ(Prom.find("part=\"waiting\""), std::string::npos) << Prom;
  ExpectPromtoolAccepts(Folder.Path + "/vexmor.prom");
  EXPECT_EQ(VexmorProcesses(), std::vector<std::string>());
}

TEST_F(LogWineTest, CmdsPipelineCarriesTheBytesToTheReader) {
  // 25 passes of known ticks, the first 20 recorded.
  std::string Passes;
  std::vector<std::int64_t> Ticks;
  for (std::int64_t Pass = 1; Pass <= 25; ++Pass) {
    Ticks.push_back(80'000'000 + Pass * 1'234'567);
    Passes += ' ';
    Passes += std::to_string(Ticks.back());
  }
  const ChildResult Run =
      RunIn(Folder.Path, "exec \"$WINE_RUN\" $WINE_MODE cmd /c \"$1\"",
            {WindowsPath(Seam) + Passes + " 0 | " + WindowsPath(Log) +
             " --passes 20 --csv run.csv --textfile vexmor.prom"});
  EXPECT_EQ(Run.ExitCode, 0) << Run.Stderr;
  const std::string Csv = ReadWholeFile(Folder.Path + "/run.csv");
  ExpectExactTicks(Csv, 20);
  const auto Rows = CsvTable(Csv);
  for (std::size_t Row = 0; Row < Rows.size() && Row < Ticks.size(); ++Row)
    EXPECT_EQ(std::stoll(Rows[Row].at("ticks")), Ticks[Row]);
  ExpectPromtoolAccepts(Folder.Path + "/vexmor.prom");
}

/// A saved stream of three passes, in Folder.
std::string SavedStream(const std::string &Folder) {
  const std::string Path = Folder + "/stream";
  std::ofstream(Path, std::ios::binary)
      << RunChild(
             {VEXMOR_SEAM_BINARY, "200000000", "300000000", "150000000", "0"})
             .Stdout;
  return Path;
}

/// vexmor-log.exe reading the stream at Stream with Options, in Folder.
ChildResult ReadStream(const std::string &Folder, const std::string &Stream,
                       std::vector<std::string> Options,
                       OutputTarget Target = OutputTarget::Pipe) {
  Options.insert(Options.begin(), {Stream, Log, "--tsc-mhz", "1000"});
  return RunIn(Folder,
               "s=$1; shift; exec \"$WINE_RUN\" $WINE_MODE \"$@\" <\"$s\"",
               Options, Target);
}

TEST_F(LogWineTest, NamesWithSpacesAndLettersOutsideAsciiAreWrittenAsked) {
  // Wine hands the command line over from the Unix locale's UTF-8; the C
  // runtime's arguments would hold it in the ANSI code page.
  const std::string Stream = SavedStream(Folder.Path);
  const std::string Sub = "Läufe und Maße";
  std::filesystem::create_directory(Folder.Path + "/" + Sub);
  const std::string Csv = Sub + "/Lauf ü 1.csv";
  const std::string Prom = Sub + "/vexmor ö.prom";
  const std::string Svg = WindowsPath(Folder.Path + "/" + Sub + "/Ω chart.svg");
  const ChildResult Run = ReadStream(
      Folder.Path, Stream, {"--csv", Csv, "--textfile", Prom, "--svg", Svg});
  EXPECT_EQ(Run.ExitCode, 0) << Run.Stderr;
  EXPECT_EQ(CsvTable(ReadWholeFile(Folder.Path + "/" + Csv)).size(), 3u);
  ExpectPromtoolAccepts(Folder.Path + "/" + Prom);
  EXPECT_NE(
      ReadWholeFile(Folder.Path + "/" + Sub + "/Ω chart.svg").find("<svg"),
      std::string::npos);
}

TEST_F(LogWineTest, HelpAndVersionAsWindowsUsersAskForThem) {
  const struct {
    std::vector<std::string> Arguments;
    int ExitCode;
    const char *Stdout, *Stderr; ///< a part of each
  } Cases[] = {
      {{"/?"}, 0, "\n  /?, -h, --help\n", ""},
      {{"-h"}, 0, "See README.txt", ""},
      {{"-V"}, 0, "vexmor-log 1.0\n", ""},
      {{"/x"},
       1,
       "",
       "vexmor-log: cannot read /x: "}, // a name, as Windows paths may be
      {{"--bogus"},
       64,
       "",
       "vexmor-log: unknown option \"--bogus\"\nTry 'vexmor-log --help' "
       "for more information.\n"},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.Arguments.front());
    std::vector<std::string> Words = {Log};
    Words.insert(Words.end(), Case.Arguments.begin(), Case.Arguments.end());
    const ChildResult Run = RunIn(
        Folder.Path, "exec \"$WINE_RUN\" $WINE_MODE \"$@\" </dev/null", Words);
    EXPECT_EQ(Run.ExitCode, Case.ExitCode) << Run.Stderr;
    EXPECT_NE(Run.Stdout.find(Case.Stdout), std::string::npos) << Run.Stdout;
    EXPECT_NE(Run.Stderr.find(Case.Stderr), std::string::npos) << Run.Stderr;
  }
}

/// The summary without its "Read again:" line.
/// Summary without the fields a replay does not write again: the files
/// the run wrote and the command to read it again.
std::string WithoutReplaysFields(const std::string &Summary) {
  std::string Out = Summary;
  for (const char *Label : {"Files:", "Read again:"}) {
    const std::string Block = SummaryBlock(Out, Label);
    if (const std::size_t At = Out.find(Block);
        !Block.empty() && At != Out.npos)
      Out.erase(At, Block.size());
  }
  return Out;
}

TEST_F(LogWineTest, ReadAgainRunsAsPrintedThroughCmd) {
  // The command is typed at cmd's prompt: Wine's cmd reads it from its
  // standard input as it reads a console's, in the OEM code page (437
  // here, where a and u with two dots are the same as in 850), from a
  // file (from a pipe, Wine's cmd loses the lines after a program's).
  // Each name holds what cmd or the program's parser reads specially.
  const std::string Stream = SavedStream(Folder.Path);
  for (const std::string Name :
       {"copy 2.txt", "it's (1) & more.raw", "100%PATH%.raw", "Läufe ü.raw",
        "a%b c'ä%.raw"}) {
    SCOPED_TRACE(Name);
    const ChildResult Run = ReadStream(Folder.Path, Stream, {"--save", Name});
    ASSERT_EQ(Run.ExitCode, 0) << Run.Stderr;
    const std::string Command = SummaryLine(Run.Stdout, "Read again:");
    ASSERT_EQ(Command.rfind("Read again:     ", 0), 0U) << Run.Stdout;
    // The program by its full path, the name in double quotes.
    EXPECT_EQ(Command.find("Read again:     " + WindowsPath(Log) +
                           " --tsc-mhz 1000.000 \""),
              0U)
        << Command;
    const std::string Typed = Folder.Path + "/typed.txt";
    std::ofstream(Typed, std::ios::binary | std::ios::trunc)
        << Command.substr(16) << "\r\necho status=%ERRORLEVEL%\r\n";
    const ChildResult Again =
        RunIn(Folder.Path,
              "iconv -f UTF-8 -t CP437 \"$1\" >\"$1.437\" && "
              "exec \"$WINE_RUN\" $WINE_MODE cmd <\"$1.437\"",
              {Typed});
    const std::size_t From = Again.Stdout.find("Passes:");
    ASSERT_NE(From, std::string::npos) << Again.Stdout << Again.Stderr;
    const std::string Expected = WithoutReplaysFields(Run.Stdout);
    EXPECT_EQ(Again.Stdout.substr(From, Expected.size()), Expected)
        << Again.Stdout;
    EXPECT_NE(Again.Stdout.find("status=0"), std::string::npos) << Again.Stdout;
  }
}

TEST_F(LogWineTest, NulAndConAreWrittenInPlace) {
  // CON is the console, which Wine gives a program whose output is a
  // terminal; it rewrites the bytes there, wrapping at 80 columns.
  const std::string Stream = SavedStream(Folder.Path);
  const ChildResult Run =
      ReadStream(Folder.Path, Stream, {"--csv", "CON", "--svg", "NUL"},
                 OutputTarget::Terminal);
  EXPECT_EQ(Run.ExitCode, 0) << Run.Stdout;
  EXPECT_NE(Run.Stdout.find("pass,seconds,ticks"), std::string::npos)
      << Run.Stdout;
  EXPECT_NE(Run.Stdout.find("3,"), std::string::npos) << Run.Stdout;
  std::vector<std::string> Left;
  for (const auto &Entry : std::filesystem::directory_iterator(Folder.Path))
    if (Entry.path().filename() != "stream")
      Left.push_back(Entry.path().filename());
  EXPECT_EQ(Left, std::vector<std::string>()) << "files made beside the input";
}

TEST_F(LogWineTest, ALinkAtTheTextfilesNameIsNotWrittenThrough) {
  // Wine 8 shows a Unix symbolic link on drive Z as the file it names, not
  // as a reparse point, and its CreateSymbolicLinkW (cmd's mklink) makes
  // nothing: the link is then moved over, as a file is, never written
  // through. Where Wine shows it as a reparse point, it is refused.
  const std::string Stream = SavedStream(Folder.Path);
  const std::string Target = Folder.Path + "/elsewhere";
  std::ofstream(Target) << "not vexmor's\n";
  ASSERT_EQ(::symlink(Target.c_str(), (Folder.Path + "/vexmor.prom").c_str()),
            0);
  const ChildResult Run =
      ReadStream(Folder.Path, Stream, {"--textfile", "vexmor.prom"});
  EXPECT_EQ(ReadWholeFile(Target), "not vexmor's\n");
  if (Run.ExitCode == 0) {
    EXPECT_FALSE(std::filesystem::is_symlink(Folder.Path + "/vexmor.prom"));
    ExpectPromtoolAccepts(Folder.Path + "/vexmor.prom");
  } else {
    EXPECT_EQ(Run.Stderr,
              "vexmor-log: --textfile vexmor.prom: is a symbolic link or a "
              "junction (a reparse point), which vexmor-log does not write "
              "through\n");
  }
}

TEST_F(LogWineTest, AFolderItMayNotWriteInIsRefusedBeforeTheRun) {
  const std::string Locked = Folder.Path + "/locked";
  ASSERT_EQ(::mkdir(Locked.c_str(), 0555), 0);
  if (::faccessat(AT_FDCWD, Locked.c_str(), W_OK, AT_EACCESS) == 0)
    GTEST_SKIP() << "the effective ids may write in a folder of mode 0555 "
                    "(root): Wine cannot be refused there";
  // Standard input is never read: the refusal comes first.
  const ChildResult Run =
      RunIn(Folder.Path,
            "exec \"$WINE_RUN\" $WINE_MODE \"$1\" --csv locked/run.csv "
            "</dev/null",
            {Log});
  EXPECT_EQ(Run.ExitCode, 1);
  EXPECT_EQ(Run.Stderr.rfind("vexmor-log: --csv locked/run.csv: cannot write "
                             "in the folder locked",
                             0),
            0u)
      << Run.Stderr;
  EXPECT_EQ(Run.Stdout, "");
}

} // namespace
} // namespace vexmor::test
