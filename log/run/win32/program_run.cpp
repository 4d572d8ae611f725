//===- log/run/win32/program_run.cpp - --run, on Windows ------------------===//
//
// vexmor.exe writes each status line as its pass ends only to a console;
// to a pipe it writes whole 128-byte blocks, each at the end of some pass.
// A pseudo console would give it a console, but renders a screen and sends
// terminal sequences for what changed, not vexmor's bytes: so the program
// writes to a pipe, and the reader takes the lines whole as the blocks
// bring them, never guessing a figure. The program runs in a process group
// of its own (Ctrl+Break reaches it, as a stop) and in a job that ends
// with vexmor-log (JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE), so whatever ends
// the run, nothing it started is left.
//
//===----------------------------------------------------------------------===//

#include "log/run/program_run.h"

#include "log/account/win32/windows_accounts.h"
#include "log/system/stop_signal.h"
#include "log/system/win32/process_snapshot.h"
#include "log/system/win32/system_calls.h"
#include "log/text/escaped_text.h"

#include <cstdio>
#include <fcntl.h>
#include <map>

namespace vexmor::log {
namespace {

/// How often the end of the program is looked for while its bytes drain.
constexpr DWORD ReapStepMilliseconds = 10;
/// How long the job's end may take.
constexpr DWORD MostWaitMilliseconds = 5000;

/// Argument as CommandLineToArgvW reads it back: quoted when it holds a
/// blank or a quote, a quote's backslashes doubled and the quote escaped.
std::wstring Quoted(const std::wstring &Argument) {
  if (!Argument.empty() &&
      Argument.find_first_of(L" \t\"") == std::wstring::npos)
    return Argument;
  std::wstring Out = L"\"";
  std::size_t Backslashes = 0;
  for (const wchar_t C : Argument) {
    if (C == L'\\') {
      ++Backslashes;
      continue;
    }
    Out.append(C == L'"' ? 2 * Backslashes + 1 : Backslashes, L'\\');
    Backslashes = 0;
    Out += C;
  }
  return Out.append(2 * Backslashes, L'\\') + L"\"";
}

std::wstring CommandLineOf(const std::vector<std::string> &Command) {
  std::wstring Line;
  for (const std::string &Argument : Command)
    Line += (Line.empty() ? L"" : L" ") + Quoted(WideOf(Argument));
  return Line;
}

/// How the program ended, as the summary says it: "vexmor exited with
/// status 0"; a status that is an NTSTATUS (a crash, Ctrl+C's end) in hex.
std::string EndingText(DWORD Status) {
  if (Status < 0x8000'0000)
    return "vexmor exited with status " + std::to_string(Status);
  char Hex[16];
  std::snprintf(Hex, sizeof Hex, "0x%08lX", static_cast<unsigned long>(Status));
  return std::string("vexmor exited with status ") + Hex;
}

class WindowsProgram final : public RunningProgram {
public:
  WindowsProgram() = default;
  WindowsProgram(const WindowsProgram &) = delete;
  WindowsProgram &operator=(const WindowsProgram &) = delete;
  ~WindowsProgram() override {
    if (Job)
      System().CloseHandle(Job); // ends whatever is left
    if (Process)
      System().CloseHandle(Process);
    if (Reading >= 0)
      System().CloseDescriptor(Reading);
  }

  Status Start(const std::vector<std::string> &Command);
  int Output() const override { return Reading; }
  Writer FindWriter() override;
  ProgramEnd Reap(ProgramStop Stop, int GraceMilliseconds,
                  void (*Keep)(void *, const char *, std::size_t),
                  void *Context) override;

private:
  Status MakeJob(const std::string &Cannot);
  bool Ended(DWORD Milliseconds);
  void Drain(void (*Keep)(void *, const char *, std::size_t), void *Context);

  HANDLE Job = nullptr;
  HANDLE Process = nullptr;
  DWORD Id = 0;
  int Reading = -1;
};

Status WindowsProgram::MakeJob(const std::string &Cannot) {
  Job = System().CreateJobObject(nullptr, nullptr);
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION Limit{};
  Limit.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!Job || !System().SetInformationJobObject(
                  Job, JobObjectExtendedLimitInformation, &Limit, sizeof Limit))
    return ErrnoFailure(Cannot + ": no job to hold it",
                        static_cast<int>(System().GetLastError()));
  return Status::Ok();
}

Status WindowsProgram::Start(const std::vector<std::string> &Command) {
  const std::string Cannot = "cannot run " + EscapedText(Command.front());
  Status Made = MakeJob(Cannot);
  if (!Made.IsOk())
    return Made;
  SECURITY_ATTRIBUTES Inherited{sizeof Inherited, nullptr, TRUE};
  HANDLE Read = nullptr, Write = nullptr;
  if (!System().CreatePipe(&Read, &Write, &Inherited, 0))
    return ErrnoFailure(Cannot, static_cast<int>(System().GetLastError()));
  System().SetHandleInformation(Read, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW Startup{};
  Startup.cb = sizeof Startup;
  Startup.dwFlags = STARTF_USESTDHANDLES;
  Startup.hStdInput = HandleOf(0);
  Startup.hStdOutput = Write;
  Startup.hStdError = Write;
  PROCESS_INFORMATION Started{};
  std::wstring Line = CommandLineOf(Command);
  const bool Ran =
      System().CreateProcess(nullptr, Line.data(), nullptr, nullptr, TRUE,
                             CREATE_SUSPENDED | CREATE_NEW_PROCESS_GROUP,
                             nullptr, nullptr, &Startup, &Started);
  const DWORD Error = System().GetLastError();
  System().CloseHandle(Write); // the program's now: its end is the pipe's
  Reading = System().DescriptorOf(Read, _O_RDONLY | _O_BINARY);
  if (!Ran)
    return ErrnoFailure(Cannot, static_cast<int>(Error));
  Process = Started.hProcess;
  Id = Started.dwProcessId;
  // In the job before it runs: nothing it starts escapes it. One that
  // cannot be held never runs.
  const bool Held = System().AssignProcessToJobObject(Job, Process);
  const DWORD HoldError = System().GetLastError();
  if (Held)
    System().ResumeThread(Started.hThread);
  else
    System().TerminateProcess(Process, 1);
  System().CloseHandle(Started.hThread);
  if (!Held)
    return ErrnoFailure(Cannot + ": not held by a job",
                        static_cast<int>(HoldError));
  return Status::Ok();
}

// The busiest of the program and its descendants as the first lines
// arrive: vexmor's calibration and passes keep it on a CPU, while a
// wrapper (cmd /c) or a console's host (conhost.exe) waits.
Writer WindowsProgram::FindWriter() {
  ProcessSnapshot Snapshot;
  if (!Snapshot.Take())
    return {-1, Snapshot.Why()};
  const ProcessFigures *Started = Snapshot.Find(Id);
  if (!Started)
    return {-1, "the program vexmor-log started (" + std::to_string(Id) +
                    ") has ended"};
  const ProcessFigures *Busiest = Started;
  // Each member's time of creation: an id is used again once its process
  // is gone, so a child is one created after its parent. Ids come in no
  // order: look again until no process joins.
  std::map<std::uint32_t, std::int64_t> Family{{Id, Started->Created}};
  for (bool Joined = true; Joined;) {
    Joined = false;
    for (const ProcessFigures &One : Snapshot.Processes()) {
      const auto Parent = Family.find(One.Parent);
      if (Family.count(One.Id) || Parent == Family.end() ||
          One.Created < Parent->second)
        continue;
      Family.emplace(One.Id, One.Created);
      Joined = true;
      if (One.OnCpu > Busiest->OnCpu)
        Busiest = &One;
    }
  }
  return {static_cast<pid_t>(Busiest->Id), ""};
}

bool WindowsProgram::Ended(DWORD Milliseconds) {
  return System().WaitForSingleObject(Process, Milliseconds) == WAIT_OBJECT_0;
}

void WindowsProgram::Drain(void (*Keep)(void *, const char *, std::size_t),
                           void *Context) {
  char Buffer[4096];
  for (;;) {
    DWORD Available = 0;
    if (!System().PeekNamedPipe(HandleOf(Reading), nullptr, 0, nullptr,
                                &Available, nullptr) ||
        Available == 0)
      return;
    const InputRead Got = ReadInput(Reading, Buffer, sizeof Buffer);
    if (Got.Count == 0)
      return;
    if (Keep)
      Keep(Context, Buffer, Got.Count);
  }
}

ProgramEnd WindowsProgram::Reap(ProgramStop Stop, int GraceMilliseconds,
                                void (*Keep)(void *, const char *, std::size_t),
                                void *Context) {
  const int StopsBefore = Stops();
  // A stop is the console's Ctrl+Break to the program's group; after the
  // grace, or at once on a second stop, the job ends all that is left
  // (what the program left running when it ended by itself, at once).
  if (Stop != ProgramStop::None)
    System().GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, Id);
  bool EndedFirst = false;
  for (int Waited = 0;
       Waited < GraceMilliseconds && Stops() == StopsBefore && !EndedFirst;
       Waited += static_cast<int>(ReapStepMilliseconds)) {
    Drain(Keep, Context);
    EndedFirst = Ended(ReapStepMilliseconds);
  }
  System().TerminateJobObject(Job, 1);
  const bool Gone = Ended(MostWaitMilliseconds);
  Drain(Keep, Context);
  DWORD Status = 0;
  if (!Gone || !System().GetExitCodeProcess(Process, &Status))
    return {"vexmor could not be waited for", false};
  if (!EndedFirst)
    return {"vexmor was ended with its job", false};
  // Ending by itself, a status other than 0 is its failure (a crash's
  // NTSTATUS too); after a stop it is the stop's.
  return {EndingText(Status), Stop == ProgramStop::None && Status != 0};
}

std::string DefaultProgram() {
  wchar_t Self[MAX_PATH] = {};
  const DWORD Length =
      System().GetModuleFileName(nullptr, Self, sizeof Self / sizeof Self[0]);
  if (Length > 0 && Length < MAX_PATH) {
    std::wstring Beside(Self, Length);
    Beside.erase(Beside.find_last_of(L"\\/") + 1).append(L"vexmor.exe");
    const DWORD Attributes = System().GetFileAttributes(Beside.c_str());
    if (Attributes != INVALID_FILE_ATTRIBUTES &&
        !(Attributes & FILE_ATTRIBUTE_DIRECTORY))
      return Utf8Of(Beside);
  }
  return "vexmor.exe";
}

} // namespace

Status StartProgram(const std::vector<std::string> &Command,
                    std::unique_ptr<RunningProgram> &Program,
                    std::unique_ptr<PassAccounting> &Accounts) {
  auto Started = std::make_unique<WindowsProgram>();
  Status Done =
      Started->Start(Command.empty() ? std::vector{DefaultProgram()} : Command);
  if (!Done.IsOk())
    return Done;
  Program = std::move(Started);
  Accounts = std::make_unique<WindowsAccounts>();
  return Status::Ok();
}

} // namespace vexmor::log
