//===- tests/systemd/unit_files_test.cpp - The service and its timer ------===//
//
// The service and the timer the package installs for Prometheus. Installed
// with another prefix (the service then names the program installed
// there), systemd-analyze verify reads them as systemd would and fails on
// a setting it does not know, a value it cannot parse or a program that is
// not there; a machine without systemd (a chroot made by debootstrap) skips
// that, saying so. In the package, the service runs the program the
// package installs, and nothing enables or starts it.
//
//===----------------------------------------------------------------------===//

#include "support/child_process.h"
#include "support/machine_probes.h"
#include "support/temporary_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace vexmor::test {
namespace {

namespace fs = std::filesystem;

const std::string Analyze = VEXMOR_SYSTEMD_ANALYZE;
const std::string UnitFolder = "lib/systemd/system";

/// systemd-analyze verify on the units of Folder, which are found there
/// before systemd's own.
ChildResult Verify(const std::string &Folder,
                   const std::vector<std::string> &Units) {
  ChildOptions Options;
  Options.Args = {Analyze, "verify", "--man=no", "--recursive-errors=no"};
  Options.Args.insert(Options.Args.end(), Units.begin(), Units.end());
  // The trailing colon adds the usual folders after it.
  Options.Environment = {{"SYSTEMD_UNIT_PATH", Folder + ":"}};
  return RunChild(Options);
}

/// Verifies a unit that only runs /bin/true: where that fails, systemd
/// cannot read units here at all.
Missing ProbeVerify() {
  if (Analyze.empty())
    return "no systemd-analyze (Debian package systemd) was found at "
           "configure time";
  const TemporaryFolder Folder("vexmor-unit-probe");
  std::ofstream(Folder.Path + "/vexmor-probe.service")
      << "[Unit]\nDescription=Probe\n\n"
         "[Service]\nType=oneshot\nExecStart=/bin/true\n";
  const ChildResult Run = Verify(Folder.Path, {"vexmor-probe.service"});
  if (Run.ExitCode == 0 && Run.Stdout.empty() && Run.Stderr.empty())
    return std::nullopt;
  const std::string Said = Run.Stderr.substr(0, Run.Stderr.find('\n'));
  return "systemd-analyze verify cannot check a unit that runs /bin/true "
         "here (exit status " +
         std::to_string(Run.ExitCode) + (Said.empty() ? "" : ": " + Said) + ")";
}

const Missing &MissingVerify() {
  static const Missing Result = ProbeVerify();
  return Result;
}

TEST(UnitFilesEndToEndTest, SystemdFindsNothingWrongInTheInstalledUnits) {
  VEXMOR_SKIP_IF_MISSING(MissingVerify());
  const TemporaryFolder Prefix("vexmor-units");
  ASSERT_FALSE(Prefix.Path.empty());
  const ChildResult Install = RunChild(
      {VEXMOR_CMAKE, "--install", VEXMOR_BUILD_DIR, "--prefix", Prefix.Path});
  ASSERT_EQ(Install.ExitCode, 0) << Install.Stdout << Install.Stderr;

  const ChildResult Run = Verify(Prefix.Path + "/" + UnitFolder,
                                 {"vexmor-log.service", "vexmor-log.timer"});
  EXPECT_EQ(Run.ExitCode, 0);
  EXPECT_EQ(Run.Stdout + Run.Stderr, "");
}

/// The words of the line of Text that starts with Key (a setting, not a
/// comment), or none.
std::vector<std::string> SettingWords(const std::string &Text,
                                      const std::string &Key) {
  std::istringstream Lines(Text);
  std::string Line;
  std::vector<std::string> Words;
  while (std::getline(Lines, Line))
    if (Line.rfind(Key, 0) == 0) {
      std::istringstream Split(Line.substr(Key.size()));
      for (std::string Word; Split >> Word;)
        Words.push_back(Word);
      break;
    }
  return Words;
}

TEST(UnitFilesEndToEndTest, ThePackageRunsItsProgramAndStartsNothing) {
  const TemporaryFolder Root("vexmor-package-root");
  ASSERT_FALSE(Root.Path.empty());
  const ChildResult Unpack =
      RunChild({VEXMOR_DPKG_DEB, "-x", VEXMOR_PACKAGE, Root.Path});
  ASSERT_EQ(Unpack.ExitCode, 0) << Unpack.Stderr;

  const fs::path Units = fs::path(Root.Path) / "usr" / UnitFolder;
  EXPECT_TRUE(fs::is_regular_file(Units / "vexmor-log.timer"));
  EXPECT_TRUE(fs::is_regular_file(fs::path(Root.Path) /
                                  "usr/share/vexmor/vexmor.rules.yml"));
  const std::vector<std::string> Command =
      SettingWords(ReadWholeFile(Units / "vexmor-log.service"), "ExecStart=");
  ASSERT_FALSE(Command.empty());
  EXPECT_EQ(Command[0], "/usr/bin/vexmor-log");
  EXPECT_TRUE(fs::is_regular_file(Root.Path + Command[0]));

  // No link that enables a unit, and no maintainer script that would.
  EXPECT_FALSE(fs::exists(fs::path(Root.Path) / "etc"));
  const ChildResult Control =
      RunChild({"/bin/sh", "-c", "\"$0\" --ctrl-tarfile \"$1\" | tar -t | sort",
                VEXMOR_DPKG_DEB, VEXMOR_PACKAGE});
  EXPECT_EQ(Control.Stdout, "./control\n./md5sums\n") << Control.Stderr;
}

} // namespace
} // namespace vexmor::test
