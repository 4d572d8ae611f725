//===- tests/log/vexmor_log_terminal_test.cpp - vexmor-log on a terminal --===//
//
// What a person sees on a real terminal: the live line of vexmor-log --run
// under tmux at the widths people use and through a resize, read back with
// capture-pane; and the hint vexmor-log gives when its input is a terminal.
// Each tmux server has a socket of its own, so no user's tmux is touched.
//
//===----------------------------------------------------------------------===//

#include "support/child_process.h"
#include "support/machine_probes.h"
#include "support/report_patterns.h"
#include "support/temporary_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace vexmor::test {
namespace {

const std::string Log = VEXMOR_LOG_BINARY;

/// The columns Row takes: UTF-8, a column a character.
std::size_t ColumnsOf(const std::string &Row) {
  std::size_t Columns = 0;
  for (const char C : Row)
    Columns += (static_cast<unsigned char>(C) & 0xC0) != 0x80 ? 1U : 0U;
  return Columns;
}

std::vector<std::string> RowsOf(const std::string &Screen) {
  std::vector<std::string> Rows;
  std::istringstream In(Screen);
  for (std::string Row; std::getline(In, Row);)
    Rows.push_back(Row);
  return Rows;
}

/// Every row but the live line's, joined, without blanks: what else
/// vexmor-log said (a missing counter's note), however it wrapped.
std::string OtherText(const std::vector<std::string> &Rows) {
  std::string Text;
  for (const std::string &Row : Rows)
    if (Row.rfind("pass ", 0) != 0)
      for (const char C : Row)
        if (C != ' ')
          Text += C;
  return Text;
}

/// A tmux server of its own with one session running vexmor-log --run over
/// a shell loop that plays vexmor's lines until Ctrl+C; killed at the end.
class TmuxRun {
public:
  TmuxRun(const TemporaryFolder &Folder, int Columns)
      : Socket("vexmor-test-" + std::to_string(getpid()) + "-" +
               std::to_string(Columns)) {
    std::ofstream(Folder.Path + "/head", std::ios::binary)
        << BannerBytes << "Correction: 0\r\n";
    // Figures of 15 digits, as a real run's, changing with every pass.
    std::ofstream(Folder.Path + "/vexmor.sh")
        << "cat \"$(dirname \"$0\")/head\"\n"
           "while :; do\n"
           "  for f in 5.66637802915385 4.12345678901234 3.98765432109876 "
           "6.01234567890123; do\n"
           "    printf 'Current: %s Inst_takt: 5.12345678901234cycl 6   \\r' "
           "\"$f\"\n"
           "    sleep 0.02\n"
           "  done\n"
           "done\n";
    // The shell outlives vexmor-log to keep its status: the tmux server
    // here now and then fails to reap a pane's process that has ended
    // (seen with cat as well), so the pane's own end tells nothing. Its
    // trap keeps the shell through the Ctrl+C; vexmor-log gets the default
    // disposition back when it is started.
    std::ofstream(Folder.Path + "/run.sh")
        << "trap : INT\nLC_ALL=C.UTF-8 '" << Log
        << "' --tsc-mhz 1000 --run sh '" << Folder.Path
        << "/vexmor.sh'\necho $? > '" << Folder.Path << "/status'\n";
    Tmux("new-session -d -x " + std::to_string(Columns) +
         " -y 40 -s run \"sh '" + Folder.Path +
         "/run.sh'\" \\; set-option -g remain-on-exit on");
  }
  ~TmuxRun() { Tmux("kill-server"); }
  TmuxRun(const TmuxRun &) = delete;
  TmuxRun &operator=(const TmuxRun &) = delete;

  std::string Tmux(const std::string &Command) const {
    return CommandOutput("tmux -L " + Socket + " -f /dev/null " + Command +
                         " 2>&1");
  }
  /// The screen, or with History the rows scrolled off it too.
  std::vector<std::string> Screen(bool History = false) const {
    return RowsOf(
        Tmux(std::string("capture-pane -p -t run") + (History ? " -S -" : "")));
  }
  /// The screen once Done says so; a failure and the screen after a
  /// minute, which only a hang reaches.
  std::vector<std::string>
  AwaitScreen(const std::string &What,
              const std::function<bool(const std::vector<std::string> &)> &Done,
              bool History = false) const {
    const auto Deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::vector<std::string> Rows = Screen(History);
    while (!Done(Rows)) {
      if (std::chrono::steady_clock::now() > Deadline) {
        std::string Shown;
        for (const std::string &Row : Rows)
          Shown += Row + "\n";
        ADD_FAILURE() << "gave up waiting for " << What << "; the screen:\n"
                      << Shown;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      Rows = Screen(History);
    }
    return Rows;
  }

private:
  std::string Socket;
};

/// The live line's row, with its pass number; empty when there is none.
std::string LiveRow(const std::vector<std::string> &Rows) {
  for (const std::string &Row : Rows)
    if (Row.rfind("pass ", 0) == 0)
      return Row;
  return "";
}

/// The live line is one row narrower than the screen, and every other row
/// is vexmor-log's other output as it was before (fewer of its rows when
/// a resize pushed some off the screen): no fragment of an earlier line.
void ExpectOneLiveRow(const std::vector<std::string> &Rows,
                      const std::string &Before, std::size_t Columns) {
  std::string Shown;
  std::size_t LiveRows = 0;
  for (const std::string &Row : Rows) {
    Shown += Row + "\n";
    LiveRows += Row.rfind("pass ", 0) == 0 ? 1U : 0U;
  }
  SCOPED_TRACE(Shown);
  EXPECT_EQ(LiveRows, 1U);
  EXPECT_LT(ColumnsOf(LiveRow(Rows)), Columns);
  const std::string Other = OtherText(Rows);
  EXPECT_TRUE(
      Before.size() >= Other.size() &&
      Before.compare(Before.size() - Other.size(), Other.size(), Other) == 0)
      << "not what vexmor-log said before: " << Other;
}

/// Ctrl+C ends the run, which leaves its summary and exit status 0.
void ExpectCtrlCEndsTheRun(const TmuxRun &Tmux, const TemporaryFolder &Folder) {
  Tmux.Tmux("send-keys -t run C-c");
  const std::string Status = Folder.Path + "/status";
  Tmux.AwaitScreen("the run to end", [&](const auto &) {
    return !ReadWholeFile(Status).empty();
  });
  EXPECT_EQ(ReadWholeFile(Status), "0\n");
  const std::vector<std::string> Rows = Tmux.Screen(true);
  const auto Summary =
      std::find_if(Rows.begin(), Rows.end(), [](const auto &Row) {
        return Row.rfind("Passes:", 0) == 0;
      });
  ASSERT_NE(Summary, Rows.end());
  // On a screen wider than 80 columns, no line of the summary wrapped to
  // fit: each is at most 80 columns.
  for (auto Row = Summary; Row != Rows.end(); ++Row)
    EXPECT_LE(ColumnsOf(*Row), 80U) << *Row;
}

class VexmorLogTerminalTest : public testing::Test {
protected:
  void SetUp() override { VEXMOR_SKIP_IF_MISSING(MissingTmux()); }
};

const auto HasLiveRow = [](const std::vector<std::string> &Rows) {
  return !LiveRow(Rows).empty();
};

TEST_F(VexmorLogTerminalTest, TheLiveLineKeepsToOneRowAtEachWidth) {
  const struct {
    int Columns;
    bool Sparkline;
  } Cases[] = {{120, true}, {80, true}, {60, true}, {40, false}};
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.Columns);
    const TemporaryFolder Folder("vexmor-log-tmux");
    const TmuxRun Tmux(Folder, Case.Columns);
    const std::string Before =
        OtherText(Tmux.AwaitScreen("a pass", HasLiveRow));
    // A few redraws later, each over the last.
    const std::vector<std::string> Rows =
        Tmux.AwaitScreen("pass 30", [](const std::vector<std::string> &Now) {
          const std::string Row = LiveRow(Now);
          return Row.size() > 7 && std::stoul(Row.substr(5)) >= 30;
        });
    ExpectOneLiveRow(Rows, Before, static_cast<std::size_t>(Case.Columns));
    EXPECT_EQ(LiveRow(Rows).find("\xE2\x96") != std::string::npos,
              Case.Sparkline)
        << LiveRow(Rows);
    ExpectCtrlCEndsTheRun(Tmux, Folder);
  }
}

TEST_F(VexmorLogTerminalTest, TheLiveLineFollowsAResize) {
  const TemporaryFolder Folder("vexmor-log-tmux");
  const TmuxRun Tmux(Folder, 120);
  const std::string Before = OtherText(Tmux.AwaitScreen(
      "a line wider than 50 columns", [](const std::vector<std::string> &Rows) {
        return ColumnsOf(LiveRow(Rows)) > 50;
      }));
  Tmux.Tmux("resize-window -t run -x 50");
  const std::vector<std::string> Rows = Tmux.AwaitScreen(
      "a line redrawn in 50 columns", [](const std::vector<std::string> &Now) {
        const std::string Row = LiveRow(Now);
        return !Row.empty() && ColumnsOf(Row) < 50 &&
               Row.find("current") != std::string::npos;
      });
  ExpectOneLiveRow(Rows, Before, 50);
  ExpectCtrlCEndsTheRun(Tmux, Folder);
}

TEST(VexmorLogStartTest, AnInputThatIsATerminalIsSaidAtOnce) {
  VEXMOR_SKIP_IF_MISSING(MissingPseudoTerminals());
  const std::string Hint =
      "vexmor-log: reading vexmor's output from standard input (a terminal): "
      "pipe vexmor into it (vexmor | vexmor-log), or use --run to start "
      "vexmor itself; Ctrl+C ends the run\n";
  const TemporaryFolder Folder("vexmor-log-start");
  const std::string Stream = Folder.Path + "/stream";
  std::ofstream(Stream, std::ios::binary)
      << BannerBytes << "Correction: 0\r\n"
      << "Current: 3 Inst_takt: 3cycl 6   \r";
  const struct {
    std::vector<std::string> Arguments;
    bool Hinted;
  } Cases[] = {
      {{}, true},
      {{"--tsc-mhz", "1000", "--run", "cat", Stream}, false},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.Hinted);
    ChildOptions Options;
    Options.Args = {Log};
    Options.Args.insert(Options.Args.end(), Case.Arguments.begin(),
                        Case.Arguments.end());
    Options.TerminalStdin = true;
    Options.StderrToStdout = true;
    // Nobody types: the run ends at a Ctrl+C sent once the hint is there,
    // or, with --run, at the end of the stream.
    Options.Watch = SignalAfterOutput(Hint.size(), SIGINT);
    Options.Awaiting = Case.Hinted ? "the hint" : "the end of the stream";
    const ChildResult Run = RunChild(Options);
    EXPECT_EQ(Run.ExitCode, 0) << Run.Stdout;
    EXPECT_EQ(Run.Stdout.rfind(Hint, 0) == 0, Case.Hinted) << Run.Stdout;
    EXPECT_NE(("\n" + Run.Stdout).find("\nPasses:"), std::string::npos)
        << Run.Stdout;
  }
}

} // namespace
} // namespace vexmor::test
