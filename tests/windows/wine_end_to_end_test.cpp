//===- tests/windows/wine_end_to_end_test.cpp - vexmor.exe under Wine -----===//
//
// A Windows build, 32-bit or 64-bit, run under Wine (tools/wine-run) with
// the same black-box expectations as the Linux build: the exact bytes on
// standard output and standard error, and the exit code. Bytes are checked on
// pipes and files only: on a terminal, Wine's console rewrites them.
//
// Wine takes the program's locale from LC_ALL. Each run names one: C.UTF-8
// (English, a full stop as the decimal mark), or de_DE.UTF-8, which the
// test that needs it compiles with localedef into a folder of its own, so
// that the shell running tools/wine-run knows it too.
//
//===----------------------------------------------------------------------===//

#include "support/child_process.h"
#include "support/fault_cases.h"
#include "support/report_checks.h"
#include "support/report_patterns.h"
#include "support/symbols.h"
#include "support/temporary_folder.h"
#include "windows/windows_build.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace vexmor::test {
namespace {

const std::string WineRun = VEXMOR_WINE_RUN;
const std::string Vexmor = VEXMOR_WINDOWS_BINARY;
const std::string Seam = VEXMOR_WINDOWS_SEAM_BINARY;

constexpr const char *English = "C.UTF-8";
constexpr const char *German = "de_DE.UTF-8";

const std::string StartUpLines = BannerBytes + "Correction: 0\r\n";

/// Where Wine loads the seam: at its preferred base. An absolute address in
/// a message is the report's offset from there.
std::uint64_t SeamImageBase() {
  static const std::optional<std::uint64_t> Base =
      FindImageBase(VEXMOR_MINGW_OBJDUMP, Seam);
  EXPECT_TRUE(Base) << "no image base in " << Seam;
  return Base.value_or(0);
}

/// A run of Program (a Windows program and its arguments) under Wine, in
/// the locale Locale, looked for in LocaleFolder as well when one is given.
ChildOptions WineOptions(std::vector<std::string> Program,
                         OutputTarget Target = OutputTarget::Pipe,
                         const char *Locale = English,
                         const std::string &LocaleFolder = "") {
  ChildOptions Options;
  Options.Args = {WineRun, WineMode};
  Options.Args.insert(Options.Args.end(), Program.begin(), Program.end());
  Options.Stdout = Target;
  Options.Environment = {{"LC_ALL", Locale}};
  // Wine itself may take some seconds to start.
  Options.Deadline = std::chrono::seconds(30);
  if (!LocaleFolder.empty())
    Options.Environment.emplace_back("LOCPATH", LocaleFolder);
  return Options;
}

ChildResult RunSeam(std::vector<std::string> Passes,
                    OutputTarget Target = OutputTarget::Pipe) {
  Passes.insert(Passes.begin(), Seam);
  return RunChild(WineOptions(std::move(Passes), Target));
}

/// Every run here starts the build's Wine.
class WineEndToEndTest : public ::testing::Test {
protected:
  void SetUp() override { VEXMOR_SKIP_IF_MISSING(MissingWine()); }
};

TEST_F(WineEndToEndTest, RedirectedOutputArrivesInWholeBlocks) {
  for (OutputTarget Target : {OutputTarget::Pipe, OutputTarget::File}) {
    SCOPED_TRACE(Target == OutputTarget::Pipe ? "pipe" : "file");
    ChildOptions Options = WineOptions({Vexmor}, Target);
    Options.Watch = SignalAfterOutput(256, SIGTERM);
    Options.Awaiting = "256 bytes of output, then the end after SIGTERM";
    const ChildResult Run = RunChild(Options);
    EXPECT_EQ(Run.Signal, SIGTERM);
    EXPECT_EQ(Run.Stderr, "");
    ASSERT_GE(Run.Stdout.size(), 256u);
    EXPECT_EQ(Run.Stdout.size() % 128, 0u);
    ExpectWellFormed(Run.Stdout, /*LastMayBePartial=*/true);
  }
}

TEST_F(WineEndToEndTest, OnlyWholeBlocksGoOutWhileTheProgramRuns) {
  // 44 bytes of start-up lines and three status lines of 34 make 146: the
  // fourth pass waits until the test has seen the first block alone.
  const std::string Line = "Current: 3 Inst_takt: 3cycl 6   \r";
  const std::string Held = StartUpLines + Line + Line + Line;
  ChildOptions Options = WineOptions(
      {Seam, "200000000", "200000000", "200000000", "wait:200000000", "0"});
  Options.HoldStdin = true;
  Options.Awaiting = "the first 128-byte block while the fourth pass waits";
  std::string Seen;
  Options.Watch = [&](ChildControl &Child) {
    if (Seen.empty()) {
      Seen = Child.Output();
      Child.Feed("x");
    }
  };
  const ChildResult Run = RunChild(Options);
  EXPECT_EQ(Seen, Held.substr(0, 128));
  EXPECT_EQ(Run.Stdout, Held + Line);
  ExpectReport(Run, Seam, "EZeroDivide", "Floating point division by zero.",
               "vexmor::CurrentFigure(", FindBuildFunction);
}

TEST_F(WineEndToEndTest, AZeroDivisorEndsWithTheReportAfterTheHeldBytes) {
  // The average is worked out first: a first pass of 0 traps there, a later
  // one in the current figure.
  const struct {
    std::vector<std::string> Passes;
    std::string Stdout;
    const char *Function;
  } Cases[] = {
      {{"0"}, StartUpLines, "vexmor::AverageFigure("},
      {{"--correction=-3", "200000001", "-600000000", "1", "0"},
       BannerBytes + "Correction: -3\r\n" +
           "Current: 2.999999985 Inst_takt: 2.999999985cycl 6   \r"
           "Current: -1 Inst_takt: -3.0000000075cycl 6   \r"
           "Current: 600000000 Inst_takt: -4.5000000225cycl 6   \r",
       "vexmor::CurrentFigure("},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.Passes.size());
    for (OutputTarget Target : {OutputTarget::Pipe, OutputTarget::File}) {
      SCOPED_TRACE(Target == OutputTarget::Pipe ? "pipe" : "file");
      const ChildResult Run = RunSeam(Case.Passes, Target);
      EXPECT_EQ(Run.Stdout, Case.Stdout);
      ExpectReport(Run, Seam, "EZeroDivide", "Floating point division by zero.",
                   Case.Function, FindBuildFunction);
    }
  }
}

TEST_F(WineEndToEndTest, UnusableStandardOutputEndsWithAnOutputError) {
  const std::string Launcher = VEXMOR_WINDOWS_LAUNCHER;
  const struct {
    const char *Name;
    std::vector<std::string> Program;
    OutputTarget Target;
    const char *Message;
    const char *Function;
  } Cases[] = {
      // Started with no standard output handle: the stream cannot open.
      {"no handle",
       {Launcher, WindowsPath(Vexmor)},
       OutputTarget::Pipe,
       "I/O error 105.",
       "vexmor::WriteBanner()"},
      // The system's own codes: ERROR_DISK_FULL, and Wine's code for a pipe
      // with no reader (ERROR_PIPE_NOT_CONNECTED; Windows gives
      // ERROR_NO_DATA, 232). The status line's trailer is still held after
      // its block failed, so the report's own hand-over fails too and
      // replaces the first report.
      {"full device",
       {Vexmor},
       OutputTarget::DevFull,
       "I/O error 112.",
       "vexmor::WriteBanner()"},
      {"reader gone",
       {Vexmor},
       OutputTarget::ReaderGone,
       "I/O error 233.",
       "vexmor::FailureReport("},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    const ChildResult Run = RunChild(WineOptions(Case.Program, Case.Target));
    EXPECT_EQ(Run.Stdout, "");
    ExpectReport(Run, Vexmor, "EInOutError", Case.Message, Case.Function,
                 FindBuildFunction);
  }
}

TEST_F(WineEndToEndTest, ProcessorFaultsBecomeTheirClassesReports) {
  // The recursion's frames are a page each: the stack probe in their
  // prologue meets the end of the stack.
  const std::vector<FaultCase> Cases =
      FaultCases(FileName(Seam), AbsoluteAddressPattern, StackProbeName);
  for (const FaultCase &Case : Cases) {
    SCOPED_TRACE(Case.Pass);
    const ChildResult Run = RunSeam({PassBeforeTheFault, Case.Pass});
    EXPECT_EQ(Run.Stdout, StartUpLines + StatusLineBeforeTheFault);
    const auto Parsed = ParseReport(Run.Stderr);
    ASSERT_TRUE(Parsed) << Run.Stderr;
    EXPECT_TRUE(
        std::regex_match(Parsed->Message, std::regex(Case.MessagePattern)))
        << Parsed->Message;
    ExpectReport(Run, Seam, Case.ClassName, Parsed->Message, Case.Function,
                 FindBuildFunction);
    std::smatch Address;
    if (std::regex_search(Parsed->Message, Address,
                          std::regex(std::string("at address (") +
                                     AbsoluteAddressPattern + ")"))) {
      EXPECT_EQ(std::stoull(Address[1], nullptr, 16),
                SeamImageBase() + Parsed->Offset);
    }
  }
}

TEST_F(WineEndToEndTest, AStartUpFailureEndsWithTheRuntimeErrorLine) {
  // An access violation while the timer calibrates: no failure report yet,
  // so runtime error 216 at the faulting instruction's absolute address,
  // written past the stream, and 216 as the exit code.
  const ChildResult Run = RunSeam({"--calibration-fault=segv-read"});
  EXPECT_EQ(Run.Stderr, "");
  EXPECT_EQ(Run.ExitCode, 216);
  std::smatch Match;
  const std::regex Line(std::string("Runtime error 216 at (") +
                        AbsoluteAddressPattern + ")" + '\0' + "\r\n");
  ASSERT_TRUE(std::regex_match(Run.Stdout, Match, Line)) << Run.Stdout;
  const auto Range =
      FindBuildFunction(Seam, "vexmor::seam::(anonymous namespace)::RunFault(");
  ASSERT_TRUE(Range);
  EXPECT_TRUE(
      Range->Contains(std::stoull(Match[1], nullptr, 16) - SeamImageBase()))
      << Match[1];
}

/// The seam copied into a folder of its own, with a language resource file
/// beside it under a given extension.
class SeamWithLanguageFile {
public:
  explicit SeamWithLanguageFile(
      const std::string &Extension,
      const std::string &LanguageFile = VEXMOR_WINDOWS_MARKED_MESSAGES) {
    namespace fs = std::filesystem;
    Program = Folder.Path + "/" + FileName(Seam);
    fs::copy_file(Seam, Program);
    fs::copy_file(LanguageFile, Folder.Path + "/vexmor-seam." + Extension);
  }
  TemporaryFolder Folder{"vexmor-wine"};
  std::string Program;
};

/// The marked texts' mark, "[Übersetzt] ", with the Ü in the console's code
/// page of a German locale (850).
const std::string Mark = "[\x9A"
                         "bersetzt] ";

TEST_F(WineEndToEndTest, ALanguageResourceFileReplacesTheMessages) {
  // Named by the thread locale's abbreviated language name or by its first
  // two letters; a file under any other name is not looked at.
  const struct {
    const char *Extension;
    bool Replaces;
  } Cases[] = {{"DEU", true}, {"DE", true}, {"FRA", false}};
  const TemporaryFolder Locales("vexmor-wine");
  const ChildResult Compiled =
      RunChild({"/usr/bin/localedef", "-i", "de_DE", "-f", "UTF-8",
                Locales.Path + "/" + German});
  ASSERT_EQ(Compiled.ExitCode, 0) << "localedef:\n" << Compiled.Stderr;
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.Extension);
    const SeamWithLanguageFile Copy(Case.Extension);
    const ChildResult Run =
        RunChild(WineOptions({Copy.Program, "200000001", "0"},
                             OutputTarget::Pipe, German, Locales.Path));
    // The German decimal mark, whatever the texts.
    EXPECT_EQ(Run.Stdout,
              StartUpLines +
                  "Current: 2,999999985 Inst_takt: 2,999999985cycl 6   \r");
    const std::string Prefix = Case.Replaces ? "\\[\x9A"
                                               "bersetzt\\] "
                                             : "";
    const std::regex Report(Prefix +
                            "Exception EZeroDivide in module vexmor-seam\\.exe "
                            "at [0-9A-F]{8}\\.\r\n" +
                            Prefix +
                            "Floating point division by zero\\.\r\n\r\n");
    EXPECT_TRUE(std::regex_match(Run.Stderr, Report)) << Run.Stderr;
    EXPECT_EQ(Run.ExitCode, 1);
  }
}

TEST_F(WineEndToEndTest, AProgramPathLongerThanMaxPathStillNamesTheFile) {
  // Two folders of 120 characters put the programs' Windows paths past
  // MAX_PATH (260), where a path asked for in a MAX_PATH buffer is cut.
  namespace fs = std::filesystem;
  const TemporaryFolder Top("vexmor-wine");
  const std::string Folder =
      Top.Path + "/" + std::string(120, 'd') + "/" + std::string(120, 'e');
  fs::create_directories(Folder);
  const std::string LongSeam = Folder + "/" + FileName(Seam);
  const std::string LongVexmor = Folder + "/" + FileName(Vexmor);
  fs::copy_file(Seam, LongSeam);
  fs::copy_file(Vexmor, LongVexmor);
  ASSERT_GT(WindowsPath(LongSeam).size(), 260u);

  // The real program: the report names vexmor.exe.
  const ChildResult Full =
      RunChild(WineOptions({LongVexmor}, OutputTarget::DevFull));
  EXPECT_EQ(Full.Stdout, "");
  ExpectReport(Full, Vexmor, "EInOutError", "I/O error 112.",
               "vexmor::WriteBanner()", FindBuildFunction);

  // The seam with a language file found by the same long path: English is
  // ENU.
  fs::copy_file(VEXMOR_WINDOWS_MARKED_MESSAGES, Folder + "/vexmor-seam.ENU");
  const ChildResult Run = RunChild(WineOptions({LongSeam, "0"}));
  const std::string MarkPattern = "\\[\x9A"
                                  "bersetzt\\] ";
  EXPECT_EQ(Run.Stdout, StartUpLines);
  EXPECT_EQ(Run.ExitCode, 1);
  std::smatch Match;
  const std::regex Report(MarkPattern +
                          "Exception EZeroDivide in module "
                          "vexmor-seam\\.exe at ([0-9A-F]{8})\\.\r\n" +
                          MarkPattern +
                          "Floating point division by zero\\.\r\n\r\n");
  ASSERT_TRUE(std::regex_match(Run.Stderr, Match, Report)) << Run.Stderr;
  const auto Range = FindBuildFunction(Seam, "vexmor::AverageFigure(");
  ASSERT_TRUE(Range);
  EXPECT_TRUE(Range->Contains(std::stoull(Match[1], nullptr, 16))) << Match[1];
}

/// A report's message without what names the platform: absolute addresses
/// and the module's file name.
std::string PortableMessage(const std::string &Message) {
  const std::string Unaddressed = std::regex_replace(
      Message, std::regex(std::string("address ") + AbsoluteAddressPattern),
      "address <address>");
  return std::regex_replace(Unaddressed,
                            std::regex("module 'vexmor-seam(\\.exe)?'"),
                            "module 'vexmor-seam'");
}

TEST_F(WineEndToEndTest, TheSeamWritesWhatTheLinuxSeamWrites) {
  // The same script on both: every byte of standard output (on a pipe,
  // whole blocks and then what the failure hands over), the exit code and
  // the report's class and message.
  std::vector<std::vector<std::string>> Scripts = {
      {"200000000", "300000000", "123456789", "600000000", "7", "0"},
      {"--correction=-3", "-600000000", "9223372036854775807", "1",
       "-9223372036854775807", "0"},
      {"0"},
      {"200000000", "-200000000"},
      // The script's end: the process ends at once, held bytes lost.
      {"200000000", "300000000", "123456789", "600000000", "7"},
  };
  for (const FaultCase &Case : FaultCases("", "", ""))
    Scripts.push_back({PassBeforeTheFault, Case.Pass});
  for (const auto &Script : Scripts) {
    std::string Name;
    for (const std::string &Pass : Script)
      Name += Pass + " ";
    SCOPED_TRACE(Name);
    ChildOptions Linux;
    Linux.Args = {VEXMOR_SEAM_BINARY};
    Linux.Args.insert(Linux.Args.end(), Script.begin(), Script.end());
    Linux.Environment = {{"LC_ALL", English}};
    const ChildResult OnLinux = RunChild(Linux);
    const ChildResult OnWindows = RunSeam(Script);
    EXPECT_EQ(OnWindows.Stdout, OnLinux.Stdout);
    EXPECT_EQ(OnWindows.ExitCode, OnLinux.ExitCode);
    const auto LinuxReport = ParseReport(OnLinux.Stderr);
    const auto WindowsReport = ParseReport(OnWindows.Stderr);
    ASSERT_EQ(LinuxReport.has_value(), WindowsReport.has_value())
        << OnLinux.Stderr << OnWindows.Stderr;
    if (!LinuxReport)
      continue;
    EXPECT_EQ(WindowsReport->ClassName, LinuxReport->ClassName);
    EXPECT_EQ(PortableMessage(WindowsReport->Message),
              PortableMessage(LinuxReport->Message));
  }
}

/// How many processes run Windows' Program (as Wine names it in the command
/// line: by its Windows path) in the prefix Prefix.
int CountPrefixProcesses(const std::string &Prefix,
                         const std::string &Program) {
  namespace fs = std::filesystem;
  const std::string PrefixEntry =
      std::string(1, '\0') + "WINEPREFIX=" + Prefix + std::string(1, '\0');
  int Count = 0;
  std::error_code Error;
  for (const fs::directory_entry &Entry :
       fs::directory_iterator("/proc", Error)) {
    const std::string Pid = Entry.path().filename();
    if (Pid.find_first_not_of("0123456789") != std::string::npos)
      continue;
    const std::string Environment =
        '\0' + ReadWholeFile(Entry.path() / "environ");
    const std::string Command = ReadWholeFile(Entry.path() / "cmdline");
    if (Environment.find(PrefixEntry) != std::string::npos &&
        Command.substr(0, Command.find('\0')) == Program)
      ++Count;
  }
  return Count;
}

TEST_F(WineEndToEndTest, ANewPrefixRunsOneServiceManager) {
  // wine-run makes a prefix on its first run there. A second services.exe
  // beside the first went on starting processes while later programs ran,
  // in the locale of the run that made the prefix.
  const TemporaryFolder Top("vexmor-wine");
  const std::string Prefix = Top.Path + "/prefix";
  ChildOptions Options = WineOptions({Seam, "0"});
  Options.Environment.emplace_back("WINEPREFIX", Prefix);
  // Making a prefix takes Wine a while.
  Options.Deadline = std::chrono::seconds(120);
  const ChildResult Run = RunChild(Options);
  const int ServiceManagers =
      CountPrefixProcesses(Prefix, "C:\\windows\\system32\\services.exe");
  // The prefix's server and services end before their folder goes.
  ChildOptions Stop;
  Stop.Args = {WineRun, "--stop"};
  Stop.Environment = {{"WINEPREFIX", Prefix}};
  RunChild(Stop);
  EXPECT_EQ(Run.Stdout, StartUpLines);
  EXPECT_EQ(Run.ExitCode, 1);
  EXPECT_EQ(ServiceManagers, 1);
}

/// Runs Wine's reg.exe with Args in the registry view View ("/reg:32",
/// "/reg:64"), or in Wine's own view when View is empty. It is the tests'
/// set-up, not what they test. It is named by its path, so that Wine loads
/// it itself: named "reg", Wine hands it to its start.exe, which twice in CI
/// runs could not start it ("ShellExecuteEx failed: Internal error", twice
/// in a row). A start that failed, and only that, is tried again after a
/// pause, at most three times.
ChildResult RunReg(std::vector<std::string> Args, const std::string &View) {
  Args.insert(Args.begin(), "C:\\windows\\system32\\reg.exe");
  if (!View.empty())
    Args.push_back(View);
  const auto NotStarted = [](const ChildResult &Result) {
    return Result.ExitCode != 0 &&
           (Result.Stderr.find("ShellExecuteEx failed") != std::string::npos ||
            Result.Stderr.find("wine: failed to open") != std::string::npos);
  };
  ChildResult Result = RunChild(WineOptions(Args));
  for (int Try = 1; Try < 3 && NotStarted(Result); ++Try) {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    Result = RunChild(WineOptions(Args));
  }
  return Result;
}

/// The view the 32-bit program reads, which the 64-bit one reads first.
const std::string ThirtyTwoBitView = WindowsBits == 64 ? "/reg:32" : "";

/// The seam's run on a machine whose keyboard qualifies, FPUMaskValue
/// 0x3F masking the zero divide: a pass of 0 prints infinity.
const std::vector<std::string> MaskedZeroPasses = {"0", "segv-read"};

TEST_F(WineEndToEndTest, FpuMaskValueReplacesTheMasksOnQualifyingMachines) {
  // The seam stands in for the keyboard type (Wine's own is 4). Where the
  // value is read, 0x3F masks a zero divide: the pass of 0 prints infinity
  // and the next pass's fault ends the run. Elsewhere the pass of 0 traps.
  const std::string Key = "HKLM\\Software\\Vexmor";
  const struct {
    const char *Keyboard;
    const char *Type;
    const char *Data;
    bool Read;
  } Cases[] = {
      {nullptr, "REG_DWORD", "0x3F", false},
      {"7:0D01", "REG_DWORD", "0x3F", true},
      {"7:04FF", "REG_DWORD", "0x3F", true},
      {"7:0101", "REG_DWORD", "0x3F", false},
      {"7:0E01", "REG_DWORD", "0x3F", false},
      {"4:0D01", "REG_DWORD", "0x3F", false},
      // Only the low six bits count: zero divide unmasked.
      {"7:0D01", "REG_DWORD", "0xFFFFFF3B", false},
      {"7:0D01", "REG_BINARY", "3f000000", true},
      {"7:0D01", "REG_BINARY", "3f00000000000000", false},
      {"7:0D01", "REG_BINARY", "3f00", false},
      // Four bytes, 0x3F each, but not a number.
      {"7:0D01", "REG_SZ", "???", false},
      {"7:0D01", nullptr, nullptr, false},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(std::string(Case.Keyboard ? Case.Keyboard : "Wine's") + " " +
                 (Case.Type ? Case.Type : "no value") + " " +
                 (Case.Data ? Case.Data : ""));
    if (Case.Type) {
      const ChildResult Added = RunReg({"add", Key, "/v", "FPUMaskValue", "/t",
                                        Case.Type, "/d", Case.Data, "/f"},
                                       ThirtyTwoBitView);
      ASSERT_EQ(Added.ExitCode, 0) << Added.Stdout << Added.Stderr;
    }
    std::vector<std::string> Program = {Seam};
    if (Case.Keyboard)
      Program.push_back(std::string("--keyboard=") + Case.Keyboard);
    Program.insert(Program.end(), MaskedZeroPasses.begin(),
                   MaskedZeroPasses.end());
    const ChildResult Run = RunChild(WineOptions(Program));
    RunReg({"delete", Key, "/v", "FPUMaskValue", "/f"}, ThirtyTwoBitView);
    if (Case.Read) {
      EXPECT_EQ(Run.Stdout,
                StartUpLines + "Current: INF Inst_takt: INFcycl 6   \r");
      const auto Parsed = ParseReport(Run.Stderr);
      ASSERT_TRUE(Parsed) << Run.Stderr;
      ExpectReport(Run, Seam, "EAccessViolation", Parsed->Message,
                   "vexmor::seam::(anonymous namespace)::RunFault(",
                   FindBuildFunction);
    } else {
      EXPECT_EQ(Run.Stdout, StartUpLines);
      ExpectReport(Run, Seam, "EZeroDivide", "Floating point division by zero.",
                   "vexmor::AverageFigure(", FindBuildFunction);
    }
  }
}

TEST_F(WineEndToEndTest, AMalformedLanguageFileNeverStopsTheReport) {
  // Each file lies beside both programs as their English language file
  // (ENU). Where it holds no usable text, the built-in text is reported.
  const std::string Marked = ReadWholeFile(VEXMOR_WINDOWS_MARKED_MESSAGES);
  ASSERT_GT(Marked.size(), 1024u);
  const std::string MarkPattern = "\\[\x9A"
                                  "bersetzt\\] ";
  const struct {
    const char *Name;
    std::string Bytes;
    bool MarkedTemplate;
    std::string IoErrorMessage;
  } Cases[] = {
      {"empty", "", false, "I/O error 112\\."},
      {"not a DLL", "This is not a DLL.\r\n", false, "I/O error 112\\."},
      {"cut inside the headers", Marked.substr(0, 300), false,
       "I/O error 112\\."},
      // The template lies in the first half, the other texts past the cut.
      {"cut in half", Marked.substr(0, Marked.size() / 2), true,
       "I/O error 112\\."},
      {"no string table", ReadWholeFile(VEXMOR_WINDOWS_NO_STRING_TABLE), false,
       "I/O error 112\\."},
      // The template and the I/O error text are the file's; the zero divide
      // text is missing from it. The I/O error text's second and third
      // placeholders have no argument, %q is no placeholder, and the
      // trailing % stands as it is.
      {"some texts missing", ReadWholeFile(VEXMOR_WINDOWS_PARTIAL_MESSAGES),
       true, MarkPattern + "I/O error 112   %q %\\."},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    const TemporaryFolder Folder("vexmor-wine");
    const std::string Program = Folder.Path + "/" + FileName(Seam);
    const std::string Real = Folder.Path + "/" + FileName(Vexmor);
    std::filesystem::copy_file(Seam, Program);
    std::filesystem::copy_file(Vexmor, Real);
    for (const char *Name : {"/vexmor-seam.ENU", "/vexmor.ENU"})
      std::ofstream(Folder.Path + Name, std::ios::binary) << Case.Bytes;
    const std::string Template = Case.MarkedTemplate ? MarkPattern : "";

    const ChildResult Zero = RunChild(WineOptions({Program, "0"}));
    EXPECT_EQ(Zero.Stdout, StartUpLines);
    EXPECT_EQ(Zero.ExitCode, 1);
    const std::regex ZeroReport(
        Template +
        "Exception EZeroDivide in module vexmor-seam\\.exe at [0-9A-F]{8}"
        "\\.\r\nFloating point division by zero\\.\r\n\r\n");
    EXPECT_TRUE(std::regex_match(Zero.Stderr, ZeroReport)) << Zero.Stderr;

    const ChildResult Full =
        RunChild(WineOptions({Real}, OutputTarget::DevFull));
    EXPECT_EQ(Full.Stdout, "");
    EXPECT_EQ(Full.ExitCode, 1);
    const std::regex FullReport(
        Template +
        "Exception EInOutError in module vexmor\\.exe at [0-9A-F]{8}\\.\r\n" +
        Case.IoErrorMessage + "\r\n\r\n");
    EXPECT_TRUE(std::regex_match(Full.Stderr, FullReport)) << Full.Stderr;
  }
}

TEST_F(WineEndToEndTest, AnOverrideInTheRegistryNamesTheLanguageFile) {
  // The value named by the executable's path, under the first locale
  // override key.
  const SeamWithLanguageFile Copy("XYZ");
  const std::string Key = "HKCU\\Software\\Vexmor\\Locales";
  const std::string Value = WindowsPath(Copy.Program);
  const ChildResult Added =
      RunReg({"add", Key, "/v", Value, "/t", "REG_SZ", "/d", "XYZ", "/f"}, "");
  ASSERT_EQ(Added.ExitCode, 0) << Added.Stdout << Added.Stderr;
  const ChildResult Run = RunChild(WineOptions({Copy.Program, "0"}));
  RunReg({"delete", Key, "/v", Value, "/f"}, "");
  EXPECT_EQ(Run.Stdout, StartUpLines);
  // In an English locale the console's code page is 437, where Ü is 0x9A
  // as well.
  EXPECT_EQ(Run.Stderr.substr(0, Mark.size()), Mark) << Run.Stderr;
  EXPECT_EQ(Run.ExitCode, 1);
}

#if VEXMOR_WINDOWS_BITS == 64
TEST_F(WineEndToEndTest, TheSixtyFourBitProgramReadsEitherRegistryView) {
  // FPUMaskValue, and the machine's locale override, in the 32-bit view
  // (the 32-bit program's), in the 64-bit view, or in both with the 32-bit
  // one first.
  const struct {
    const char *Name;
    std::vector<std::string> Views;
    const char *Masks; // the 32-bit view's value; the 64-bit view's is 0x3F
    bool Masked;
  } Cases[] = {
      {"32-bit view", {"/reg:32"}, "0x3F", true},
      {"64-bit view", {"/reg:64"}, "0x3F", true},
      {"both, the 32-bit view unmasks", {"/reg:32", "/reg:64"}, "0x3B", false},
  };
  const std::string Key = "HKLM\\Software\\Vexmor";
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    for (const std::string &View : Case.Views) {
      const char *Data = View == "/reg:32" ? Case.Masks : "0x3F";
      const ChildResult Added = RunReg({"add", Key, "/v", "FPUMaskValue", "/t",
                                        "REG_DWORD", "/d", Data, "/f"},
                                       View);
      ASSERT_EQ(Added.ExitCode, 0) << Added.Stdout << Added.Stderr;
    }
    std::vector<std::string> Program = {Seam, "--keyboard=7:0D01"};
    Program.insert(Program.end(), MaskedZeroPasses.begin(),
                   MaskedZeroPasses.end());
    const ChildResult Run = RunChild(WineOptions(Program));
    for (const std::string &View : Case.Views)
      RunReg({"delete", Key, "/v", "FPUMaskValue", "/f"}, View);
    EXPECT_EQ(Run.Stdout,
              StartUpLines + (Case.Masked ? "Current: INF Inst_takt: "
                                            "INFcycl 6   \r"
                                          : ""));
  }

  // The locale override under HKEY_LOCAL_MACHINE, in the 64-bit view only.
  // The user's key comes first: an earlier run may have left it.
  RunReg({"delete", "HKCU\\Software\\Vexmor\\Locales", "/f"}, "");
  const SeamWithLanguageFile Copy("XYZ");
  const std::string Locales = "HKLM\\Software\\Vexmor\\Locales";
  const ChildResult Added = RunReg(
      {"add", Locales, "/ve", "/t", "REG_SZ", "/d", "XYZ", "/f"}, "/reg:64");
  ASSERT_EQ(Added.ExitCode, 0) << Added.Stdout << Added.Stderr;
  const ChildResult Run = RunChild(WineOptions({Copy.Program, "0"}));
  RunReg({"delete", Locales, "/f"}, "/reg:64");
  EXPECT_EQ(Run.Stderr.substr(0, Mark.size()), Mark) << Run.Stderr;
}

#if defined(VEXMOR_WINDOWS32_MARKED_MESSAGES)
TEST_F(WineEndToEndTest,
       AThirtyTwoBitLanguageFileServesTheSixtyFourBitProgram) {
  // A module of resources alone is loaded as data, whatever its processor:
  // the 32-bit build's file replaces the 64-bit program's texts.
  const SeamWithLanguageFile Copy("ENU", VEXMOR_WINDOWS32_MARKED_MESSAGES);
  const ChildResult Run = RunChild(WineOptions({Copy.Program, "0"}));
  EXPECT_EQ(Run.Stdout, StartUpLines);
  EXPECT_EQ(Run.ExitCode, 1);
  EXPECT_EQ(Run.Stderr.substr(0, Mark.size()), Mark) << Run.Stderr;
}
#endif
#endif

} // namespace
} // namespace vexmor::test
