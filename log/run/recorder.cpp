//===- log/run/recorder.cpp - One run read and recorded -------------------===//

#include "log/run/recorder.h"

#include "log/system/log_system.h"
#include "log/system/stop_signal.h"
#include "log/text/escaped_text.h"
#include "log/text/fixed_text.h"

#include <algorithm>
#include <utility>

namespace vexmor::log {

Recorder::Recorder(double PerCycle, std::optional<double> CounterMhz,
                   std::vector<RunOutput *> Into, RunSource From)
    : GivenMhz(CounterMhz), Source(std::move(From)), Outputs(std::move(Into)),
      Record(PerCycle) {}

void Recorder::Fail(ExitStatus Status, const std::string &Sentence) {
  if (Outcome == Recorded)
    Outcome = Status;
  // A file that failed once fails again at the end: said once.
  if (std::find(Failures.begin(), Failures.end(), Sentence) == Failures.end())
    Failures.push_back(Sentence);
}

void Recorder::ForEachOutput(Status (RunOutput::*Call)()) {
  for (RunOutput *Output : Outputs) {
    Status Done = (Output->*Call)();
    if (!Done.IsOk())
      Fail(LogFailed, Done.Text());
  }
}

double Recorder::RateNow() {
  if (GivenMhz)
    return *GivenMhz;
  // A rate needs a stretch of time: the first passes of a saved stream
  // arrive at once, so wait for it here, once, in the open.
  if (const std::int64_t Wait = Rate.WaitNeeded()) {
    SleepUnlessStopped(Wait);
    Rate.Add(ReadClocks());
  }
  return Rate.Megahertz();
}

void Recorder::Take(const StreamEvent &Event) {
  using Kind = StreamEvent::Kind;
  if (Event.What == Kind::Report)
    VexmorFailure = "vexmor failed: " + EscapedText(Event.ClassName) + ", \"" +
                    EscapedText(Event.Message) + "\"";
  if (Event.What == Kind::RuntimeError)
    VexmorFailure = "vexmor failed at start-up: runtime error " +
                    std::to_string(Event.RuntimeErrorNumber);
  if (Event.What == Kind::Correction && Source.Accounts)
    StartAccounts();
  if (Event.What != Kind::Status)
    return;
  if (Source.Accounts && AccountsStarted)
    Source.Accounts->Read(); // as the pass ends, before the rate may wait
  PassRow Row = Record.Add(Event.Current, Event.Average, RateNow());
  Account(Row);
  for (RunOutput *Output : Outputs) {
    Status Done = Output->Pass(Row);
    if (!Done.IsOk())
      Fail(LogFailed, Done.Text());
  }
}

void Recorder::StartAccounts() {
  if (AccountsStarted)
    return;
  AccountsStarted = true;
  const Writer Found = Source.Child->FindWriter();
  Source.Accounts->Start(Found.Process, Found.Why);
  Note(Source.Accounts->CounterNote());
}

void Recorder::Note(const std::string &Sentence) {
  if (Sentence.empty())
    return;
  SayOnError(Sentence); // a note: the run goes on
}

void Recorder::Account(PassRow &Row) {
  if (!Source.Accounts)
    return;
  if (!AccountsStarted) { // no correction line came: from the next pass
    StartAccounts();
    return;
  }
  std::optional<PassAccount> Pass = Source.Accounts->Next(
      {Row.Pass,
       SecondsOfTicks(static_cast<double>(Row.Ticks.value_or(0)),
                      Row.CounterMhz),
       Row.Ticks.has_value(), Row.CounterMhz});
  if (Row.Ticks) // a pass of no count of ticks has no time to split
    Row.Account = Pass;
  if (!Pass && !NoAccountSaid) { // once a run, not once a pass
    Note(Source.Accounts->WhyNoAccount());
    NoAccountSaid = !Source.Accounts->WhyNoAccount().empty();
  }
}

void Recorder::Keep(const char *Bytes, std::size_t Size) {
  if (!Source.Save || !Source.Save->IsOpen() || KeptAll)
    return;
  Status Kept = Source.Save->Append(std::string_view(Bytes, Size));
  if (Kept.IsOk())
    Kept = Source.Save->Publish();
  if (!Kept.IsOk()) {
    Fail(LogFailed, Kept.Text());
    (void)Source.Save->Close(); // its failure is said once
  }
}

bool Recorder::InputBeforeLimit() {
  if (!Source.Seconds)
    return true;
  const auto Limit =
      static_cast<std::int64_t>(*Source.Seconds * NanosecondsPerSecond);
  for (;;) {
    const std::int64_t Left =
        Limit - (ClockNanoseconds(Clock::Monotonic) - StartNanoseconds);
    if (Left <= 0)
      return false;
    if (WaitForInput(Source.Descriptor, Left) || StopAsked())
      return true; // input, an error, or Ctrl+C: the read says which
  }
}

Recorder::Reading Recorder::ReadPiece(std::vector<char> &Buffer) {
  if (!InputBeforeLimit())
    return Reading::Limited;
  if (StopAsked())
    return Reading::Stopped; // a Ctrl+C before the read would not end it
  const InputRead Got =
      ReadInput(Source.Descriptor, Buffer.data(), Buffer.size());
  if (Got.Interrupted)
    return StopAsked() ? Reading::Stopped : Reading::Going;
  // The terminal's side reads EIO once vexmor and all it started are gone.
  if (Got.Error != 0 && !(Got.HungUp && Source.Child)) {
    Fail(LogFailed, ErrnoFailure(Source.Child ? "cannot read vexmor's output"
                                              : "cannot read standard input",
                                 Got.Error)
                        .Text());
    return Reading::Ended;
  }
  if (Got.Count == 0) {
    Status Finished = Reader.Finish();
    if (!Finished.IsOk())
      Fail(NotVexmors, Finished.Text());
    return Reading::Ended;
  }
  if (!GivenMhz)
    Rate.Add(ReadClocks());
  return Taken(std::string_view(Buffer.data(), Got.Count));
}

void Recorder::Arrived() {
  if (!Source.Accounts)
    return;
  std::uint64_t EndsPass = Record.Passes();
  for (const StreamEvent &Event : Events) {
    if (Event.What == StreamEvent::Kind::Correction)
      StartAccounts(); // the first reading is this piece's
    EndsPass += Event.What == StreamEvent::Kind::Status ? 1 : 0;
  }
  if (AccountsStarted)
    Source.Accounts->Arrived(EndsPass + (Reader.EndsInsideLine() ? 1 : 0));
}

void Recorder::Began(std::string_view Piece) {
  constexpr std::size_t Most = ShownLines * (ShownLineBytes + 2);
  if (Source.Child && FirstBytes.size() < Most)
    FirstBytes.append(Piece.substr(0, Most - FirstBytes.size()));
}

Recorder::Reading Recorder::Taken(std::string_view Piece) {
  Events.clear();
  Began(Piece);
  Status Fed = Reader.Feed(Piece, Events);
  Arrived();
  bool LimitReached = false;
  std::size_t Kept = Piece.size();
  for (const StreamEvent &Event : Events) {
    Take(Event);
    LimitReached = Source.Passes && Record.Passes() >= *Source.Passes;
    if (LimitReached) {
      // The passes after the limit are not the run's, nor are their bytes
      // the saved stream's.
      Kept = static_cast<std::size_t>(Event.End - FedBytes);
      break;
    }
  }
  Keep(Piece.data(), Kept);
  FedBytes += Piece.size();
  KeptAll = LimitReached;
  ForEachOutput(&RunOutput::Flush);
  if (LimitReached)
    return Reading::Limited;
  if (!Fed.IsOk()) {
    Fail(NotVexmors, Fed.Text());
    return Reading::Ended;
  }
  return StopAsked() ? Reading::Stopped : Reading::Going;
}

std::string Recorder::Cause(Reading How) const {
  if (VexmorFailure)
    return *VexmorFailure;
  if (Outcome == NotVexmors)
    return "input that is not vexmor's output (see the message)";
  if (Outcome == LogFailed)
    return "vexmor-log's failure (see the message)";
  if (How == Reading::Stopped)
    return StopByCtrlC() ? "stopped by Ctrl+C" : "stopped by " + StopName();
  if (How == Reading::Limited)
    return Limit();
  return Bounded() ? "the end of its output, before " + Limit()
                   : "the end of its output";
}

bool Recorder::Bounded() const {
  return Source.Passes.has_value() || Source.Seconds.has_value();
}

std::string Recorder::Limit() const {
  if (Source.Passes && (!Source.Seconds || Record.Passes() >= *Source.Passes))
    return "the passes asked for (--passes " + std::to_string(*Source.Passes) +
           ")";
  return "the time asked for (--seconds " + ShortestText(*Source.Seconds) + ")";
}

bool Recorder::EndedAsAsked(Reading How) const {
  if (Bounded())
    return How == Reading::Limited;
  return How == Reading::Ended || How == Reading::Stopped;
}

ProgramEnd Recorder::StopChild(Reading How) {
  // Ctrl+C reaches vexmor as it would without vexmor-log; any other end
  // that is not vexmor's own asks it to stop.
  ProgramStop Stop = ProgramStop::None;
  if (How == Reading::Stopped && StopByCtrlC())
    Stop = ProgramStop::CtrlC;
  else if (How != Reading::Ended || Outcome != Recorded)
    Stop = ProgramStop::Terminate;
  return Source.Child->Reap(
      Stop, StopGraceMilliseconds,
      [](void *Self, const char *Bytes, std::size_t Size) {
        static_cast<Recorder *>(Self)->Keep(Bytes, Size);
      },
      this);
}

std::string Recorder::RateSource() const {
  if (GivenMhz)
    return Source.RateSource.empty() ? "as given (--tsc-mhz)"
                                     : Source.RateSource;
  std::string Text =
      "measured against " + std::string(RawClockName()) + " over " +
      FixedText(static_cast<double>(Rate.SpanNanoseconds()) * 1e-9, 1) + " s";
  // A saved stream read back: right only on the machine that ran vexmor.
  if (!Source.Child && IsRegularFile(Source.Descriptor))
    Text += ", this machine's counter: a stream saved on another machine "
            "needs that machine's rate (--tsc-mhz)";
  return Text;
}

std::string Recorder::Ending(Reading How) const {
  return ProgramText.empty() ? Cause(How) : Cause(How) + "; " + ProgramText;
}

void Recorder::Judge(Reading How, bool ProgramFailed) {
  // The most telling failure first: nothing measured, then vexmor's own.
  const bool Measuring = Source.Child || Bounded() || Source.Publishes;
  if (Measuring && Outcome == Recorded && Record.Passes() == Record.LeftOut())
    Fail(NoPass,
         "the run measured no pass (" +
             (Record.Passes() == 0 ? std::string("none came")
                                   : "none of a positive finite figure") +
             "): there is no figure to publish");
  if (Outcome == Recorded &&
      (VexmorFailure || ProgramFailed || !EndedAsAsked(How)))
    Fail(RunFailed, "the run failed: " + Ending(How));
}

void Recorder::Verdict(RunEnd &End, Reading How) const {
  End.Whole = Outcome == Recorded;
  End.Ended = (End.Whole ? "" : "failed: ") + Ending(How);
}

RunEnd Recorder::EndOfRun(Reading How) {
  RunEnd End;
  End.Record = &Record;
  End.CutShortBytes = Reader.CutShortBytes();
  if (!GivenMhz)
    Rate.Add(ReadClocks());
  End.CounterMhz = GivenMhz ? *GivenMhz : Rate.Megahertz();
  End.RateSource = RateSource();
  End.Written = Source.Written;
  ProgramEnd Program;
  // A run that reached its limit keeps no byte after its last pass: what
  // vexmor writes as it is stopped is left out.
  KeptAll = KeptAll || How == Reading::Limited;
  if (Source.Child)
    Program = StopChild(How);
  ProgramText = Program.Text;
  if (Source.Accounts) {
    End.WhyNoAccount = Source.Accounts->WhyNoAccount();
    End.AccountSources = Source.Accounts->Sources();
  }
  if (Source.Save && Source.Save->IsOpen()) {
    Status Closed = Source.Save->Publish(); // a run of no byte too
    if (Closed.IsOk())
      Closed = Source.Save->Close();
    if (!Closed.IsOk())
      Fail(LogFailed, Closed.Text());
  }
  if (!Source.SavedPath.empty() && End.CounterMhz > 0)
    End.ReadAgain =
        ReadAgainCommand(Source.Self, Source.SavedPath, End.CounterMhz);
  Judge(How, Program.Failed);
  return End;
}

int Recorder::Run() {
  StartNanoseconds = ClockNanoseconds(Clock::Monotonic);
  if (!GivenMhz)
    Rate.Add(ReadClocks());
  std::vector<char> Buffer(ReadSize);
  Reading How = Reading::Going;
  while (How == Reading::Going && Outcome == Recorded)
    How = ReadPiece(Buffer);
  if (How == Reading::Stopped) {
    // What came before Ctrl+C: a line cut short is left out, and start-up
    // lines cut short are vexmor's only when a pass came after them.
    Status Finished = Reader.Finish();
    if (!Finished.IsOk() && Record.Passes() > 0)
      Fail(NotVexmors, Finished.Text());
  }
  RunEnd End = EndOfRun(How);
  // The verdict is taken again before each output: one that failed to be
  // written makes the run a failure in every output written after it, the
  // metrics last of all.
  for (RunOutput *Output : Outputs) {
    Verdict(End, How);
    Status Done = Output->End(End);
    if (!Done.IsOk())
      Fail(LogFailed, Done.Text());
  }
  for (const std::string &Sentence : Failures)
    SayOnError(Sentence);
  SayBeginning();
  return Outcome;
}

void Recorder::SayBeginning() const {
  // Whatever started the program wrote its words where vexmor's go (the
  // terminal, the pipe): they are the run's only account of what failed.
  if (Outcome != NotVexmors || !Source.Child || FirstBytes.empty())
    return;
  SayOnError("the program's output is not vexmor's; it began:");
  for (const std::string &Line : FirstLines(FirstBytes))
    SayOnError(Line, "  ");
}

std::vector<std::string> FirstLines(std::string_view Bytes) {
  std::vector<std::string> Out;
  while (!Bytes.empty() && Out.size() < ShownLines) {
    const std::size_t End = std::min(Bytes.find('\n'), Bytes.size());
    std::string_view Line = Bytes.substr(0, End);
    Bytes.remove_prefix(std::min(End + 1, Bytes.size()));
    while (Line.ends_with('\r')) // a terminal's line end is CR LF
      Line.remove_suffix(1);
    const bool Cut = Line.size() > ShownLineBytes;
    Out.push_back(EscapedText(Line.substr(0, ShownLineBytes)) +
                  (Cut ? "..." : ""));
  }
  return Out;
}

std::string ReadAgainCommand(const std::string &Self, const std::string &Saved,
                             double CounterMhz, bool Windows) {
  const auto Word = [Windows](std::string_view Text) {
    return Windows ? CmdWord(Text) : ShellWord(Text);
  };
  // A saved name that begins with '-' would read as an option.
  const bool Dashed = Saved.starts_with('-');
  return Word(Self) + " --tsc-mhz " + FixedText(CounterMhz, 3) +
         (Dashed ? " -- " : " ") + Word(Saved);
}

} // namespace vexmor::log
