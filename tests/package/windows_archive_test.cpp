//===- tests/package/windows_archive_test.cpp - The Windows archive -------===//
//
// The ZIP archive the Windows build makes (a test fixture runs its cpack
// first) is unpacked into a temporary folder; what it holds must be usable
// there on its own: the programs run under Wine, the texts beside them have
// Windows line ends, and the Task Scheduler task runs the command line the
// README gives, which Wine's schtasks imports.
//
//===----------------------------------------------------------------------===//

#include "support/child_process.h"
#include "support/report_patterns.h"
#include "support/temporary_folder.h"
#include "task_command.h"
#include "windows/windows_build.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace vexmor::test {
namespace {

namespace fs = std::filesystem;

/// Text with every line ended by CR LF instead of LF.
std::string WithCrLf(const std::string &Text) {
  std::string Out;
  for (char C : Text) {
    if (C == '\n')
      Out += '\r';
    Out += C;
  }
  return Out;
}

class WindowsArchiveTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_FALSE(Folder.Path.empty());
    const std::string Unpack = "cd '" + Folder.Path +
                               "' && '" VEXMOR_CMAKE
                               "' -E tar xf '" VEXMOR_WINDOWS_ARCHIVE "'";
    ASSERT_EQ(std::system(Unpack.c_str()), 0) << Unpack;
    Unpacked = fs::path(Folder.Path) / VEXMOR_WINDOWS_ARCHIVE_FOLDER;
  }

  TemporaryFolder Folder{"vexmor-archive"};
  fs::path Unpacked;
};

TEST_F(WindowsArchiveTest, HoldsTheProgramAndItsTextsOnly) {
  std::vector<std::string> Names;
  for (const auto &Entry : fs::directory_iterator(Unpacked))
    Names.push_back(Entry.path().filename().string());
  std::sort(Names.begin(), Names.end());
  EXPECT_EQ(Names, (std::vector<std::string>{
                       "LICENSE.txt", "README.txt", "vexmor-log-task.xml",
                       "vexmor-log.exe", "vexmor.exe", "vexmor.rules.yml"}));
}

TEST_F(WindowsArchiveTest, TheTextsHaveWindowsLineEnds) {
  const std::string Licence = ReadWholeFile(VEXMOR_SOURCE_LICENSE);
  ASSERT_FALSE(Licence.empty());
  EXPECT_EQ(ReadWholeFile(Unpacked / "LICENSE.txt"), WithCrLf(Licence));

  const std::string Readme = ReadWholeFile(Unpacked / "README.txt");
  ASSERT_FALSE(Readme.empty());
  EXPECT_EQ(Readme.substr(Readme.size() - 2), "\r\n");
  for (std::string::size_type At = Readme.find('\n'); At != std::string::npos;
       At = Readme.find('\n', At + 1))
    ASSERT_TRUE(At > 0 && Readme[At - 1] == '\r')
        << "a bare line feed at byte " << At;
}

TEST_F(WindowsArchiveTest, TheUnpackedProgramRunsUnderWine) {
  VEXMOR_SKIP_IF_MISSING(MissingWine());
  ChildOptions Options;
  Options.Args = {VEXMOR_WINE_RUN, WineMode,
                  (Unpacked / "vexmor.exe").string()};
  Options.Environment = {{"LC_ALL", "C.UTF-8"}};
  // On a pipe the first 128 bytes leave together; they hold the banner and
  // the correction line.
  Options.Watch = SignalAfterOutput(128, SIGTERM);
  const ChildResult Run = RunChild(Options);
  EXPECT_EQ(Run.Signal, SIGTERM)
      << "no 128 bytes of output; got: " << Run.Stdout << Run.Stderr;
  EXPECT_NE(StartUpLinesEnd(Run.Stdout), std::string::npos)
      << "no banner and correction line in: " << Run.Stdout;
  EXPECT_EQ(Run.Stderr, "");
}

TEST_F(WindowsArchiveTest, TheUnpackedCompanionRunsUnderWine) {
  VEXMOR_SKIP_IF_MISSING(MissingWine());
  ChildOptions Options;
  Options.Args = {VEXMOR_WINE_RUN, WineMode,
                  (Unpacked / "vexmor-log.exe").string(), "--version"};
  const ChildResult Run = RunChild(Options);
  EXPECT_EQ(Run.ExitCode, 0) << Run.Stderr;
  EXPECT_EQ(Run.Stdout, "vexmor-log " VEXMOR_PROJECT_VERSION "\n");
}

/// The text of the task definition's first element named Name, as xmllint
/// reads it (entities replaced), or "(unreadable)".
std::string TaskElement(const fs::path &Task, const std::string &Name) {
  ChildOptions Options;
  Options.Args = {VEXMOR_XMLLINT, "--xpath",
                  "string(//*[local-name()='" + Name + "'])", Task.string()};
  const ChildResult Read = RunChild(Options);
  // xmllint ends the string with a line feed of its own.
  if (Read.ExitCode != 0 || Read.Stdout.empty() || Read.Stdout.back() != '\n')
    return "(unreadable)";
  return Read.Stdout.substr(0, Read.Stdout.size() - 1);
}

TEST_F(WindowsArchiveTest, TheTaskRunsTheCommandLineOfTheReadme) {
  const fs::path Task = Unpacked / "vexmor-log-task.xml";
  ChildOptions WellFormed;
  WellFormed.Args = {VEXMOR_XMLLINT, "--noout", Task.string()};
  const ChildResult Check = RunChild(WellFormed);
  ASSERT_EQ(Check.ExitCode, 0) << Check.Stderr;
  // UTF-16 with its byte-order mark, as schtasks reads it.
  EXPECT_EQ(ReadWholeFile(Task).substr(0, 2), "\xff\xfe");

  EXPECT_EQ(TaskElement(Task, "Command"), TaskCommand);
  EXPECT_EQ(TaskElement(Task, "Arguments"), TaskArguments);
  EXPECT_EQ(TaskElement(Task, "WorkingDirectory"), TaskFolder);
  EXPECT_EQ(TaskElement(Task, "UserId"), "S-1-5-19");

  const std::string Readme = ReadWholeFile(Unpacked / "README.txt");
  EXPECT_NE(Readme.find(std::string("    \"") + TaskCommand + "\" " +
                        TaskArguments + "\r\n"),
            std::string::npos);
  EXPECT_NE(Readme.find(std::string("The task runs, in ") + TaskFolder),
            std::string::npos);
  EXPECT_NE(Readme.find("schtasks /create /tn Vexmor /xml "
                        "vexmor-log-task.xml\r\n"),
            std::string::npos);
}

/// Wine's schtasks run in the build's prefix.
ChildResult Schtasks(std::vector<std::string> Args) {
  ChildOptions Options;
  Options.Args = {VEXMOR_WINE_RUN, WineMode, "schtasks"};
  Options.Args.insert(Options.Args.end(), Args.begin(), Args.end());
  return RunChild(Options);
}

TEST_F(WindowsArchiveTest, WineImportsTheTask) {
  VEXMOR_SKIP_IF_MISSING(MissingWine());
  // Wine sees the Linux root as drive Z:.
  std::string Xml = "Z:" + (Unpacked / "vexmor-log-task.xml").string();
  std::replace(Xml.begin(), Xml.end(), '/', '\\');
  const std::string Name = "VexmorArchiveTest";
  const ChildResult Create =
      Schtasks({"/create", "/f", "/tn", Name, "/xml", Xml});
  EXPECT_EQ(Create.ExitCode, 0) << Create.Stdout << Create.Stderr;
  const ChildResult Query = Schtasks({"/query", "/tn", Name});
  Schtasks({"/delete", "/f", "/tn", Name});
  // Wine 8's schtasks implements /create and /delete only: /query prints
  // nothing, and its exit code says nothing either.
  if (Query.Stdout.empty())
    GTEST_SKIP() << "Wine's schtasks does not implement /query: it printed "
                    "nothing; the import itself succeeded";
  EXPECT_NE(Query.Stdout.find(Name), std::string::npos) << Query.Stdout;
}

} // namespace
} // namespace vexmor::test
