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
#include <regex>
#include <set>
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

/// Figures of 15 digits, as a real run's, changing with every pass.
const std::vector<std::string> LongFigures = {
    "5.66637802915385", "4.12345678901234", "3.98765432109876",
    "6.01234567890123"};

/// Bytes as a format of the shell's printf, in single quotes.
std::string PrintfFormatOf(const std::string &Bytes) {
  std::string Format = "'";
  for (const char C : Bytes)
    Format += C == '\n'   ? "\\n"
              : C == '\r' ? "\\r"
              : C == '%'  ? "%%"
              : C == '\'' ? "'\\''"
                          : std::string(1, C);
  return Format + "'";
}

/// A tmux server of its own with one session running vexmor-log --run (or
/// in a pipeline) over
/// a shell loop that plays vexmor's lines, each of Figures in turn as the
/// current figure and the average, until Ctrl+C; killed at the end.
/// Environment goes before vexmor-log's command (TERM=dumb). The shell
/// writes every line itself, so that each pass of a --run has the shell's
/// account; a Pipeline has none.
class TmuxRun {
public:
  TmuxRun(const TemporaryFolder &Folder, int Columns,
          const std::vector<std::string> &Figures = LongFigures,
          const std::string &Environment = "", bool Pipeline = false)
      // A socket of each run's own: a server just killed may still hold
      // the last one's.
      : Socket("vexmor-test-" + std::to_string(getpid()) + "-" +
               std::to_string(Columns) + "-" + std::to_string(++Runs)) {
    std::string Loop;
    for (const std::string &Figure : Figures)
      Loop += " " + Figure;
    std::ofstream(Folder.Path + "/vexmor.sh")
        << "printf " << PrintfFormatOf(BannerBytes + "Correction: 0\r\n")
        << "\n"
           "while :; do\n"
           "  for f in"
        << Loop
        << "; do\n"
           "    printf 'Current: %s Inst_takt: %scycl 6   \\r' \"$f\" \"$f\"\n"
           "    sleep 0.02\n"
           "  done\n"
           "done\n";
    // The shell outlives vexmor-log to keep its status: the tmux server
    // here now and then fails to reap a pane's process that has ended
    // (seen with cat as well), so the pane's own end tells nothing. Its
    // trap keeps the shell through the Ctrl+C; vexmor-log gets the default
    // disposition back when it is started.
    const std::string Program = "sh '" + Folder.Path + "/vexmor.sh'";
    std::ofstream(Folder.Path + "/run.sh")
        << "trap : INT\n"
        << (Pipeline ? Program + " | " : "") << Environment
        << " LC_ALL=C.UTF-8 '" << Log << "' --tsc-mhz 1000"
        << (Pipeline ? "" : " --run " + Program) << "\necho $? > '"
        << Folder.Path << "/status'\n";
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
  static inline int Runs = 0;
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

/// The fields a live row shows, by their labels.
std::set<std::string> FieldsOf(const std::string &Row) {
  std::set<std::string> Fields;
  for (const char *Label : {"pass ", "current ", "average ", "on CPU ", "core ",
                            "instructions/cycle", "0.."})
    if (Row.find(Label) != std::string::npos)
      Fields.insert(Label);
  if (std::regex_search(Row, std::regex("  [0-9]+:[0-5][0-9]:[0-5][0-9]  ")))
    Fields.insert("time");
  return Fields;
}

/// Ctrl+C ends the run, which leaves its summary and exit status 0; the
/// live line is left once, whole, with Fields, on the row above it, and no
/// row holds an earlier copy of it, a part of one or the ^C the terminal
/// echoed.
void ExpectCtrlCEndsTheRun(const TmuxRun &Tmux, const TemporaryFolder &Folder,
                           const std::set<std::string> &Fields) {
  Tmux.Tmux("send-keys -t run C-c");
  const std::string Status = Folder.Path + "/status";
  Tmux.AwaitScreen("the run to end", [&](const auto &) {
    return !ReadWholeFile(Status).empty();
  });
  EXPECT_EQ(ReadWholeFile(Status), "0\n");
  const std::vector<std::string> Rows = Tmux.Screen(true);
  std::string Shown;
  for (const std::string &Row : Rows)
    Shown += Row + "\n";
  SCOPED_TRACE(Shown);
  const auto Summary =
      std::find_if(Rows.begin(), Rows.end(), [](const auto &Row) {
        return Row.rfind("Passes:", 0) == 0;
      });
  ASSERT_NE(Summary, Rows.end());
  ASSERT_NE(Summary, Rows.begin());
  EXPECT_EQ(FieldsOf(*(Summary - 1)), Fields) << *(Summary - 1);
  for (const std::string &Row : Rows) {
    const bool Live = Row.find("current ") != std::string::npos;
    EXPECT_EQ(Live, &Row == &*(Summary - 1)) << "a stale line: " << Row;
    EXPECT_EQ(Row.find("^C"), std::string::npos) << Row;
    EXPECT_NE(Row, "C");
    EXPECT_NE(Row.rfind("C ", 0), 0U) << Row;
  }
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

TEST_F(VexmorLogTerminalTest, TheFieldsShownDependOnTheWidthAlone) {
  // Figures of 14, 15 and 16 characters in turn, each known on the line
  // by its 3 decimals.
  const std::vector<std::string> Figures = {"5.836442511639", "4.1234567890123",
                                            "3.98765432109876"};
  const char *const Shown[] = {"5.836", "4.123", "3.988"};
  const std::set<std::string> Kept = {"pass ", "current "};
  std::set<std::string> Timed = Kept;
  Timed.insert("time");
  std::set<std::string> Sparked = Timed;
  Sparked.insert({"on CPU ", "0.."});
  std::set<std::string> Wide = Sparked;
  Wide.insert({"average ", "core "});
  const struct {
    int Columns;
    std::set<std::string> Fields;
  } Cases[] = {{30, Kept},    {40, Timed},   {50, Timed},
               {72, Sparked}, {80, Sparked}, {120, Wide}};
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.Columns);
    const TemporaryFolder Folder("vexmor-log-tmux");
    const TmuxRun Tmux(Folder, Case.Columns, Figures);
    const std::string Before =
        OtherText(Tmux.AwaitScreen("a pass", HasLiveRow));
    // Redraw after redraw, each over the last, until each length was on
    // the screen: the same fields every time.
    std::set<std::string> Seen;
    const std::vector<std::string> Rows = Tmux.AwaitScreen(
        "each figure's length", [&](const std::vector<std::string> &Now) {
          const std::string Row = LiveRow(Now);
          if (Row.empty())
            return false;
          EXPECT_EQ(FieldsOf(Row), Case.Fields) << Row;
          EXPECT_LE(ColumnsOf(Row), static_cast<std::size_t>(Case.Columns) - 3)
              << Row;
          for (const char *Figure : Shown)
            if (Row.find(std::string("current  ") + Figure) !=
                std::string::npos)
              Seen.insert(Figure);
          return Seen.size() == std::size(Shown);
        });
    ExpectOneLiveRow(Rows, Before, static_cast<std::size_t>(Case.Columns));
    ExpectCtrlCEndsTheRun(Tmux, Folder, Case.Fields);
  }
}

TEST_F(VexmorLogTerminalTest, TheClockIsTheAccountsOnceOneCameAndThenKept) {
  const std::regex None("  on CPU  --%  core >=[ 0-9.]{4} GHz  ");
  const std::regex Share("  on CPU [ 0-9]{3}%  core ( ~|>=)[ 0-9.]{4} GHz  ");
  const std::regex Clock("  on CPU [ 0-9]{3}%  core  ~[ 0-9.]{4} GHz  ");
  for (const bool Pipeline : {true, false}) {
    SCOPED_TRACE(Pipeline);
    const TemporaryFolder Folder("vexmor-log-tmux");
    const TmuxRun Tmux(Folder, 120, LongFigures, "", Pipeline);
    // A pipeline has the lower bound to pass 30; a --run the same until
    // an account's share came, and an account's clock once one had time
    // on a CPU, each kept from then on.
    bool ShareCame = false, ClockCame = false;
    Tmux.AwaitScreen("pass 30", [&](const std::vector<std::string> &Now) {
      const std::string Row = LiveRow(Now);
      if (Row.size() < 12)
        return false;
      const bool IsShare = std::regex_search(Row, Share);
      const bool IsClock = std::regex_search(Row, Clock);
      EXPECT_TRUE(IsShare ? !Pipeline
                          : std::regex_search(Row, None) && !ShareCame)
          << Row;
      EXPECT_FALSE(ClockCame && !IsClock) << Row;
      ShareCame |= IsShare;
      ClockCame |= IsClock;
      return std::stoul(Row.substr(5)) >= 30 && (Pipeline || ClockCame);
    });
    ExpectCtrlCEndsTheRun(
        Tmux, Folder,
        {"pass ", "time", "current ", "average ", "on CPU ", "core ", "0.."});
  }
}

TEST_F(VexmorLogTerminalTest, ADumbTerminalGetsNoTerminalSequences) {
  const TemporaryFolder Folder("vexmor-log-tmux");
  const TmuxRun Tmux(Folder, 80, LongFigures, "TERM=dumb");
  const std::string Bytes = Folder.Path + "/bytes";
  Tmux.Tmux("pipe-pane -o -t run \"cat > '" + Bytes + "'\"");
  // Lines redrawn after the pipe began: a carriage return before each.
  Tmux.AwaitScreen("redraws", [&](const auto &) {
    const std::string Written = ReadWholeFile(Bytes);
    return std::count(Written.begin(), Written.end(), '\r') >= 3;
  });
  const std::string Written = ReadWholeFile(Bytes);
  EXPECT_NE(Written.find("\rpass "), std::string::npos) << Written;
  EXPECT_EQ(Written.find('\x1b'), std::string::npos) << Written;
  const std::set<std::string> Fields = {"pass ", "current ", "time", "on CPU ",
                                        "0.."};
  ExpectCtrlCEndsTheRun(Tmux, Folder, Fields);
  EXPECT_EQ(ReadWholeFile(Bytes).find('\x1b'), std::string::npos);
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
  ExpectCtrlCEndsTheRun(Tmux, Folder, {"pass ", "time", "current "});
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
