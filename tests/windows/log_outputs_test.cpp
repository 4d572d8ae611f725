//===- tests/windows/log_outputs_test.cpp - vexmor-log.exe as on Linux ----===//
//
// vexmor-log.exe under Wine reads the streams the Linux tests use, and a
// real vexmor.exe run saved under Wine, as the Linux vexmor-log does: the
// same CSV, summary, standard error and exit status to the byte, the same
// textfile but for its timestamps' values, the same chart but for its date
// and host. Each build reads a stream in a folder of its own under the same
// relative names, so that the paths it names are the same.
//
//===----------------------------------------------------------------------===//

#include "support/child_process.h"
#include "support/temporary_folder.h"
#include "windows/windows_build.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <unistd.h>
#include <vector>

namespace vexmor::test {
namespace {

const std::string WineRun = VEXMOR_WINE_RUN;
const std::string LinuxLog = VEXMOR_LOG_BINARY;
const std::string WindowsLog = VEXMOR_WINDOWS_LOG_BINARY;

/// What one build wrote from one stream.
struct Outputs {
  std::string Csv, Svg, Textfile, Stdout, Stderr;
  int ExitCode = -1;
};

/// Runs Program (with its Wine before it, for the Windows build) in a new
/// folder under Top, the stream on standard input and the files named
/// relative to the folder.
Outputs Record(std::vector<std::string> Program, const std::string &Top,
               const std::string &Stream,
               const std::vector<std::string> &Options) {
  static int Runs = 0;
  const std::string Folder = Top + "/" + std::to_string(++Runs);
  std::filesystem::create_directories(Folder);
  ChildOptions Child;
  Child.Args = {"/bin/sh", "-c", "cd \"$0\" && exec \"$@\" <\"$STREAM\"",
                Folder};
  Child.Args.insert(Child.Args.end(), Program.begin(), Program.end());
  Child.Args.insert(Child.Args.end(), Options.begin(), Options.end());
  for (const char *File :
       {"--csv", "run.csv", "--svg", "run.svg", "--textfile", "run.prom"})
    Child.Args.emplace_back(File);
  Child.Environment = {{"LC_ALL", "C.UTF-8"}, {"STREAM", Stream}};
  const ChildResult Run = RunChild(Child);
  Outputs Out;
  Out.Csv = ReadWholeFile(Folder + "/run.csv");
  Out.Svg = ReadWholeFile(Folder + "/run.svg");
  Out.Textfile = ReadWholeFile(Folder + "/run.prom");
  Out.Stdout = Run.Stdout;
  Out.Stderr = Run.Stderr;
  Out.ExitCode = Run.ExitCode;
  return Out;
}

/// The textfile with its timestamp samples' values taken out.
std::string Untimed(const std::string &Textfile) {
  static const std::regex Sample("(\n[a-z_]+_timestamp_seconds(\\{[^}]*\\})? )"
                                 "[^\n]*");
  return std::regex_replace(Textfile, Sample, "$1<time>");
}

/// The chart with its date and the host's name taken out: Wine names the
/// machine by its Unix host name, in its own case.
std::string Undated(const std::string &Svg) {
  static const std::regex Date("[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2} "
                               "UTC");
  char Host[256] = {};
  ::gethostname(Host, sizeof Host - 1);
  const std::regex Named(Host, std::regex::icase);
  return std::regex_replace(std::regex_replace(Svg, Date, "<date>"), Named,
                            "<host>");
}

void ExpectSameOutputs(const std::string &Stream) {
  const TemporaryFolder Top("vexmor-log-outputs");
  for (const std::vector<std::string> &Options :
       {std::vector<std::string>{"--tsc-mhz", "2600"},
        std::vector<std::string>{"--tsc-mhz", "1000", "--per-cycle", "3"}}) {
    SCOPED_TRACE(Options.size() == 2 ? "2600 MHz" : "1000 MHz, 3 a cycle");
    const Outputs Linux = Record({LinuxLog}, Top.Path, Stream, Options);
    const Outputs Windows =
        Record({WineRun, WineMode, WindowsLog}, Top.Path, Stream, Options);
    EXPECT_EQ(Windows.ExitCode, Linux.ExitCode);
    EXPECT_EQ(Windows.Stdout, Linux.Stdout);
    EXPECT_EQ(Windows.Stderr, Linux.Stderr);
    EXPECT_EQ(Windows.Csv, Linux.Csv);
    EXPECT_EQ(Untimed(Windows.Textfile), Untimed(Linux.Textfile));
    EXPECT_EQ(Undated(Windows.Svg), Undated(Linux.Svg));
    // Something to compare: a summary at least.
    EXPECT_NE(Linux.Stdout, "");
  }
}

class LogOutputsTest : public ::testing::Test {
protected:
  void SetUp() override { VEXMOR_SKIP_IF_MISSING(MissingWine()); }
};

/// Every saved stream the Linux tests read: the fuzz corpus and the kept
/// runs (unpacked into Folder).
std::vector<std::string> SavedStreams(const std::string &Folder) {
  namespace fs = std::filesystem;
  std::vector<std::string> Streams;
  for (const auto &Entry : fs::directory_iterator(
           VEXMOR_SOURCE_DIR "/tests/fuzz/log_stream_corpus"))
    Streams.push_back(Entry.path());
  for (const char *Run : {"run", "busy"}) {
    const std::string Unpacked = Folder + "/" + Run + ".stream";
    std::ofstream(Unpacked, std::ios::binary)
        << RunChild({"/bin/gzip", "-dc",
                     std::string(VEXMOR_SOURCE_DIR "/doc/runs/") + Run +
                         ".stream.gz"})
               .Stdout;
    Streams.push_back(Unpacked);
  }
  return Streams;
}

TEST_F(LogOutputsTest, SavedStreamsGiveTheLinuxBuildsBytes) {
  const TemporaryFolder Folder("vexmor-log-outputs");
  for (const std::string &Stream : SavedStreams(Folder.Path)) {
    SCOPED_TRACE(Stream);
    ExpectSameOutputs(Stream);
  }
}

TEST_F(LogOutputsTest, TheSeamsStreamsGiveTheLinuxBuildsBytes) {
  // As tools/compare-log-outputs makes them: counts of every kind, a fault
  // after passes, and 400 passes.
  std::vector<std::string> Many;
  for (int Pass = 1; Pass <= 400; ++Pass)
    Many.push_back(std::to_string(600000000 + Pass * 997));
  Many.emplace_back("0");
  const std::vector<std::vector<std::string>> Scripts = {
      {"123456789", "200000000", "-5", "7", "600000000", "150000001", "0"},
      {"600000000", "600000000", "segv-read"},
      Many,
  };
  const TemporaryFolder Folder("vexmor-log-outputs");
  for (const auto &Script : Scripts) {
    SCOPED_TRACE(Script.front() + " and " + std::to_string(Script.size() - 1) +
                 " more");
    ChildOptions Seam;
    Seam.Args = {VEXMOR_SEAM_BINARY};
    Seam.Args.insert(Seam.Args.end(), Script.begin(), Script.end());
    Seam.StderrToStdout = true;
    Seam.Environment = {{"LC_ALL", "C.UTF-8"}};
    const std::string Stream = Folder.Path + "/seam";
    std::ofstream(Stream, std::ios::binary) << RunChild(Seam).Stdout;
    ExpectSameOutputs(Stream);
  }
}

TEST_F(LogOutputsTest, ARunOfVexmorExeSavedUnderWineGivesTheSameBytes) {
  // A few passes' blocks, then the end: the last block may cut a line.
  ChildOptions Options;
  Options.Args = {WineRun, WineMode, VEXMOR_WINDOWS_BINARY};
  Options.Environment = {{"LC_ALL", "C.UTF-8"}};
  Options.Watch = SignalAfterOutput(640, SIGTERM);
  Options.Awaiting = "640 bytes of vexmor.exe's output";
  const ChildResult Run = RunChild(Options);
  ASSERT_GE(Run.Stdout.size(), 640u) << Run.Stderr;
  const TemporaryFolder Folder("vexmor-log-outputs");
  const std::string Stream = Folder.Path + "/saved";
  std::ofstream(Stream, std::ios::binary) << Run.Stdout;
  ExpectSameOutputs(Stream);
}

} // namespace
} // namespace vexmor::test
