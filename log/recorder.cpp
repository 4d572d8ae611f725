//===- log/recorder.cpp - One run read and recorded -----------------------===//

#include "log/recorder.h"

#include "log/escaped_text.h"
#include "log/fixed_text.h"
#include "log/log_system.h"
#include "log/stop_signal.h"

#include <cerrno>

namespace vexmor::log {

// Record is built from PerCycle alone; a set CounterMhz means the rate is never measured, so no
// clock readings are taken for it.
Recorder::Recorder(double PerCycle, std::optional<double> CounterMhz,
                   std::vector<RunOutput *> Into)
    : GivenMhz(CounterMhz), Outputs(std::move(Into)), Record(PerCycle) {}

// Only the first failure sets the exit status; every sentence is kept. For example, LogFailed then
// NotVexmors exits with LogFailed and says both sentences.
void Recorder::Fail(ExitStatus Status, const std::string &Sentence) {
  if (Outcome == Recorded)
    Outcome = Status;
  Failures.push_back(Sentence);
}

// Each output is called even after one fails, and each failure adds its own sentence.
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
    // The wait in nanoseconds split into seconds and the rest: 1,500,000,000 gives {1, 500000000}.
    timespec Left{Wait / 1'000'000'000, Wait % 1'000'000'000};
    // Nanosleep writes the time still left into Left, so a sleep cut short by a signal resumes
    // with only that left; a Ctrl+C or any other failure ends the wait early.
    while (System().Nanosleep(&Left, &Left) != 0 && errno == EINTR &&
           !StopAsked()) {
    }
    // A reading after the wait, so the measured span covers it.
    Rate.Add(ReadClocks());
  }
  return Rate.Megahertz();
}

void Recorder::Take(const StreamEvent &Event) {
  using Kind = StreamEvent::Kind;
  // A later Report or RuntimeError replaces an earlier one's text.
  if (Event.What == Kind::Report)
    VexmorFailure = "vexmor failed: " + EscapedText(Event.ClassName) + ", \"" +
                    EscapedText(Event.Message) + "\"";
  if (Event.What == Kind::RuntimeError)
    VexmorFailure = "vexmor failed at start-up: runtime error " +
                    std::to_string(Event.RuntimeErrorNumber);
  if (Event.What != Kind::Status)
    return;
  // The rate is taken as the pass arrives, and RateNow may first sleep for it.
  const PassRow Row = Record.Add(Event.Current, Event.Average, RateNow());
  for (RunOutput *Output : Outputs) {
    Status Done = Output->Pass(Row);
    if (!Done.IsOk())
      Fail(LogFailed, Done.Text());
  }
}

Recorder::Reading Recorder::ReadPiece(std::vector<char> &Buffer) {
  // One read of standard input, at most Buffer's size.
  const ssize_t Count = System().Read(0, Buffer.data(), Buffer.size());
  // An interrupted read is no failure: it is tried again unless a stop was asked.
  if (Count < 0 && errno == EINTR)
    return StopAsked() ? Reading::Stopped : Reading::Going;
  if (Count < 0) {
    Fail(LogFailed, ErrnoFailure("cannot read standard input", errno).Text());
    return Reading::Ended;
  }
  // End of input: Finish judges what is left unparsed, and a failure there means the input was not
  // vexmor's.
  if (Count == 0) {
    Status Finished = Reader.Finish();
    if (!Finished.IsOk())
      Fail(NotVexmors, Finished.Text());
    return Reading::Ended;
  }
  // A clock reading for each piece that arrives, so the measured span reaches the latest bytes.
  if (!GivenMhz)
    Rate.Add(ReadClocks());
  // Events is reused between pieces and holds only this piece's events.
  Events.clear();
  Status Fed = Reader.Feed(
      std::string_view(Buffer.data(), static_cast<std::size_t>(Count)), Events);
  // Events parsed before a bad byte are still taken and flushed, and only then does the feed's
  // failure end the reading.
  for (const StreamEvent &Event : Events)
    Take(Event);
  ForEachOutput(&RunOutput::Flush);
  if (!Fed.IsOk()) {
    Fail(NotVexmors, Fed.Text());
    return Reading::Ended;
  }
  return StopAsked() ? Reading::Stopped : Reading::Going;
}

RunEnd Recorder::EndOfRun(Reading How) {
  RunEnd End;
  // The end points into this Recorder's record, so it is good only while the Recorder lives.
  End.Record = &Record;
  End.CutShortBytes = Reader.CutShortBytes();
  if (!GivenMhz)
    Rate.Add(ReadClocks());
  End.CounterMhz = GivenMhz ? *GivenMhz : Rate.Megahertz();
  // The span is converted from nanoseconds to seconds for the text.
  End.RateSource =
      GivenMhz
          ? "as given (--tsc-mhz)"
          : "measured against CLOCK_MONOTONIC_RAW over " +
                FixedText(static_cast<double>(Rate.SpanNanoseconds()) * 1e-9,
                          1) +
                " s";
  // vexmor's own failure takes precedence, then input that is not vexmor's, then vexmor-log's
  // failure, and only then how the reading ended.
  if (VexmorFailure)
    End.Ended = *VexmorFailure;
  else if (Outcome == NotVexmors)
    End.Ended = "input that is not vexmor's output (see the message)";
  else if (Outcome == LogFailed)
    End.Ended = "vexmor-log's failure (see the message)";
  else
    End.Ended =
        How == Reading::Stopped ? "stopped by Ctrl+C" : "the end of its output";
  return End;
}

int Recorder::Run() {
  // The first reading marks the start of the measured span.
  if (!GivenMhz)
    Rate.Add(ReadClocks());
  std::vector<char> Buffer(ReadSize);
  Reading How = Reading::Going;
  // Any failure recorded, even by an output, ends the reading after the current piece.
  while (How == Reading::Going && Outcome == Recorded)
    How = ReadPiece(Buffer);
  if (How == Reading::Stopped) {
    // What came before Ctrl+C: a line cut short is left out, and start-up
    // lines cut short are vexmor's only when a pass came after them.
    Status Finished = Reader.Finish();
    if (!Finished.IsOk() && Record.Passes() > 0)
      Fail(NotVexmors, Finished.Text());
  }
  const RunEnd End = EndOfRun(How);
  // Every output gets the end whatever ended the run; failures at the end join the rest.
  for (RunOutput *Output : Outputs) {
    Status Done = Output->End(End);
    if (!Done.IsOk())
      Fail(LogFailed, Done.Text());
  }
  // The sentences go to standard error in the order they were failed, after the outputs have
  // ended.
  for (const std::string &Sentence : Failures) {
    const std::string Line = "vexmor-log: " + Sentence + "\n";
    (void)WriteAll(2, Line.data(), Line.size()); // nowhere left to say it
  }
  // Recorded, or the status of the first failure.
  return Outcome;
}

} // namespace vexmor::log
