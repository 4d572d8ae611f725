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

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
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

const std::string Setpriv = "/usr/bin/setpriv";
/// nobody, in every Debian system: the stand-in for node_exporter's user.
constexpr uid_t OtherUser = 65534;

/// The capabilities of Words (CapabilityBoundingSet's) as setpriv's
/// --bounding-set takes them: "-all,+perfmon"; empty for a word that is
/// not a capability's name.
std::string BoundingSet(const std::vector<std::string> &Words) {
  std::string Set = "-all";
  for (const std::string &Word : Words) {
    if (Word.rfind("CAP_", 0) != 0)
      return "";
    std::string Name = Word.substr(4);
    std::transform(Name.begin(), Name.end(), Name.begin(),
                   [](unsigned char C) { return std::tolower(C); });
    Set += ",+" + Name;
  }
  return Set;
}

/// Gives a folder to another user and drops capabilities in setpriv: what
/// running the service's command as systemd would takes.
Missing ProbeServiceCredentials() {
  if (geteuid() != 0)
    return "not run as root: the service's command runs as root with its "
           "capabilities, in a folder of another user";
  if (access(Setpriv.c_str(), X_OK) != 0)
    return "no " + Setpriv + " (Debian package util-linux)";
  const TemporaryFolder Folder("vexmor-credentials-probe");
  if (Folder.Path.empty() ||
      chown(Folder.Path.c_str(), OtherUser, OtherUser) != 0)
    return "root cannot give a folder to user " + std::to_string(OtherUser) +
           " here (" + std::strerror(errno) + ")";
  const ChildResult Run =
      RunChild({Setpriv, "--bounding-set", "-all,+perfmon", "--inh-caps",
                "-all", "--no-new-privs", "/bin/true"});
  if (Run.ExitCode == 0)
    return std::nullopt;
  const std::string Said = Run.Stderr.substr(0, Run.Stderr.find('\n'));
  return "setpriv cannot drop capabilities here (exit status " +
         std::to_string(Run.ExitCode) + (Said.empty() ? "" : ": " + Said) + ")";
}

const Missing &MissingServiceCredentials() {
  static const Missing Result = ProbeServiceCredentials();
  return Result;
}

TEST(UnitFilesEndToEndTest, TheServiceLeavesItsFileWhoeverOwnsTheFolder) {
  VEXMOR_SKIP_IF_MISSING(MissingServiceCredentials());
  VEXMOR_SKIP_IF_MISSING(MissingPseudoTerminals());
  const TemporaryFolder Root("vexmor-package-root");
  ASSERT_FALSE(Root.Path.empty());
  const ChildResult Unpack =
      RunChild({VEXMOR_DPKG_DEB, "-x", VEXMOR_PACKAGE, Root.Path});
  ASSERT_EQ(Unpack.ExitCode, 0) << Unpack.Stderr;
  const std::string Unit = ReadWholeFile(
      (fs::path(Root.Path) / "usr" / UnitFolder / "vexmor-log.service")
          .string());

  // The file's folder is the one the service may write, and needs.
  const std::vector<std::string> Command = SettingWords(Unit, "ExecStart=");
  const std::size_t TextfileAt = static_cast<std::size_t>(
      std::find(Command.begin(), Command.end(), "--textfile") -
      Command.begin() + 1);
  ASSERT_LT(TextfileAt, Command.size()) << Unit;
  const std::string Collector =
      fs::path(Command[TextfileAt]).parent_path().string();
  EXPECT_EQ(SettingWords(Unit, "ReadWritePaths="),
            std::vector<std::string>{Collector});
  EXPECT_EQ(SettingWords(Unit, "ConditionPathIsDirectory="),
            std::vector<std::string>{Collector});
  const std::string Bounding =
      BoundingSet(SettingWords(Unit, "CapabilityBoundingSet="));
  ASSERT_NE(Bounding, "") << Unit;
  // CAP_DAC_OVERRIDE would write in any folder but for a system mounted
  // read-only, the collector's folder alone left writable.
  if (Bounding.find("+dac_override") != std::string::npos) {
    EXPECT_EQ(SettingWords(Unit, "ProtectSystem="),
              std::vector<std::string>{"strict"});
  }
  const std::vector<std::string> UMask = SettingWords(Unit, "UMask=");
  ASSERT_EQ(UMask.size(), 1U);

  const struct {
    const char *Owner;
    uid_t User;
  } Folders[] = {
      {"root, as Debian's prometheus-node-exporter makes it", 0},
      {"node_exporter's user", OtherUser},
  };
  const TemporaryFolder Work("vexmor-collector");
  ASSERT_FALSE(Work.Path.empty());
  for (const auto &Case : Folders) {
    SCOPED_TRACE(Case.Owner);
    const std::string Folder =
        Work.Path + "/owned-by-" + std::to_string(Case.User);
    ASSERT_EQ(mkdir(Folder.c_str(), 0755), 0);
    ASSERT_EQ(chmod(Folder.c_str(), 0755), 0);
    ASSERT_EQ(chown(Folder.c_str(), Case.User, Case.User), 0);
    const std::string Textfile = Folder + "/vexmor.prom";

    // Root, its capabilities those of the bounding set (root's permitted
    // set), none inherited, under the service's umask. One pass of the
    // installed vexmor ends the run before its seconds do.
    ChildOptions Options;
    Options.Args = {Setpriv,
                    "--bounding-set",
                    Bounding,
                    "--inh-caps",
                    "-all",
                    "--no-new-privs",
                    "/bin/sh",
                    "-c",
                    "umask \"$0\" && exec \"$@\"",
                    UMask[0]};
    std::vector<std::string> Run = Command;
    Run[0] = Root.Path + Run[0];
    Run[TextfileAt] = Textfile;
    Run.insert(Run.begin() + 1, {"--passes", "1"});
    Options.Args.insert(Options.Args.end(), Run.begin(), Run.end());
    Options.Awaiting = "the service's command";
    const ChildResult Ran = RunChild(Options);
    EXPECT_EQ(Ran.ExitCode, 0) << Ran.Stderr;

    struct stat Info {};
    ASSERT_EQ(lstat(Textfile.c_str(), &Info), 0) << Ran.Stderr;
    EXPECT_TRUE(S_ISREG(Info.st_mode));
    EXPECT_EQ(Info.st_mode & 07777, 0644U);
    EXPECT_NE(ReadWholeFile(Textfile).find(
                  "\nvexmor_run_success{run=\"vexmor\"} 1\n"),
              std::string::npos);
    // Nothing else is left in the folder: the new file was renamed.
    EXPECT_EQ(
        std::distance(fs::directory_iterator(Folder), fs::directory_iterator()),
        1);
  }
}

} // namespace
} // namespace vexmor::test
