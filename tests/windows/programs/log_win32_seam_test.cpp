//===- tests/windows/programs/log_win32_seam_test.cpp - Windows's side ----===//
//
// vexmor-log's Windows side over a fake system: each case replaces entries
// of the table (log/system/win32/system_calls.h) with a small world of
// names and handles, and checks the calls made and what is said. It runs
// under Wine (the Win32./Win64. test of this name), where a planted
// reparse point, a full disk or a pipe's end cannot be made at will.
// Prints one line a failed check and exits 1 when any did.
//
//===----------------------------------------------------------------------===//

#include "log/account/win32/windows_accounts.h"
#include "log/output/live_line.h"
#include "log/record/run_record.h"
#include "log/run/program_run.h"
#include "log/system/log_system.h"
#include "log/system/output_file.h"
#include "log/system/win32/process_snapshot.h"
#include "log/system/win32/system_calls.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using namespace vexmor::log;

namespace {

// Counts every failed check across all cases; main prints it and exits 1 when it is not zero, so
// one failed check fails the whole program without stopping the cases after it.
int Failures = 0;

// Prints the file name, the line of the check, the condition's text and, only when Seen is not
// empty, ": " and what was seen; it returns after counting, so a case goes on after one of its
// checks fails.
void Check(bool Holds, const char *What, int Line,
           const std::string &Seen = "") {
  if (Holds)
    return;
  ++Failures;
  std::printf("log_win32_seam_test.cpp:%d: %s%s%s\n", Line, What,
              Seen.empty() ? "" : ": ", Seen.c_str());
}
// The condition is also printed as written, and __LINE__ is taken where the macro is used, so a
// printed line points at the check itself.
#define CHECK(Condition) Check((Condition), #Condition, __LINE__)
// On a mismatch the actual text is printed after the expression, so a failed comparison shows what
// the code under test said.
#define CHECK_TEXT(Text, Expected)                                             \
  Check((Text) == (Expected), #Text " == " #Expected, __LINE__, (Text))

/// The world the fake calls see: what is at each name, the handles open,
/// and the calls made.
struct Entry {
  // What the fake GetFileType reports for a handle on this name: FILE_TYPE_CHAR or FILE_TYPE_PIPE
  // makes a target be written in place.
  DWORD Type = FILE_TYPE_DISK;
  // Reported by the fake GetFileInformationByHandle; the directory, reparse-point and read-only
  // flags are what the cases vary to steer the checks.
  DWORD Attributes = FILE_ATTRIBUTE_NORMAL;
  // Reported as nFileIndexLow beside a fixed volume serial of 7, so two entries look like
  // different files to the code under test only through this index and their attributes; every
  // file CreateFile makes gets 99.
  DWORD Index = 0;
  // The file's content: WriteFile appends to it, SetEndOfFile cuts it, and MoveFileEx carries it
  // to the new name.
  std::string Bytes;
};
// Everything the fake calls share, reached through Now; one World lives inside each FakeWorld for
// one case.
struct World {
  // Keyed by the exact wide string passed in, with no case folding and no change of '/' to '\\',
  // so "out\\run.csv" and "out/run.csv" are different entries.
  std::map<std::wstring, Entry> At;
  // Each handle CreateFile gave out, with the name it was opened on; CloseHandle erases it, so an
  // empty map after a case means every handle was closed.
  std::map<HANDLE, std::wstring> Open;
  // The calls made, in order, each as one line; a case compares them whole or scans them for a
  // prefix such as "Move" or "Remove".
  std::vector<std::string> Calls;
  /// CreateFile's failure for a new file, when not 0.
  DWORD CreateError = 0;
  /// WriteFile writes this many bytes at most, then fails with DiskFull.
  std::size_t Room = ~std::size_t{0};
  // Handles are numbered from 0x100 up and never reused, and FakeDescriptorOf hands the same
  // number back as the descriptor.
  std::uintptr_t NextHandle = 0x100;
  // Set by whichever fake call failed last and returned by FakeLastError; a success never clears
  // it.
  DWORD LastError = 0;
  /// Names another program holds open: an exclusive open of them fails.
  std::vector<std::wstring> Held;
  /// Names another user owns.
  std::vector<std::wstring> Others;
  /// The names FindFirstFile found, FindNextFile gives one by one.
  std::vector<std::wstring> Found;
  // Handles opened with FILE_READ_ATTRIBUTES alone; OpenForData skips them, so an attribute-only
  // look at a name does not make a later exclusive open of it fail.
  std::vector<HANDLE> ForAttributes;
};
// Set by FakeWorld's constructor and cleared by its destructor; the fake calls dereference it
// without a check, so they may only run while a FakeWorld exists.
World *Now = nullptr;

// Only used to spell names in the call log and must agree with how the cases write the expected
// lines.
std::string Narrow(const std::wstring &Name) { return Utf8Of(Name); }

/// Whether a handle that the table's calls opened, other than one for its
/// attributes alone, is open on Key.
bool OpenForData(const std::wstring &Key);

// Logs the call with " new" for CREATE_NEW, " nofollow" for FILE_FLAG_OPEN_REPARSE_POINT and "
// trial" for FILE_FLAG_DELETE_ON_CLOSE, then refuses, in this order: a new file where one exists
// or CreateError is set; any other open of a missing name; an exclusive open (no sharing) of a
// name held for data or listed in Held; a folder opened without FILE_FLAG_BACKUP_SEMANTICS.
HANDLE WINAPI FakeCreateFile(LPCWSTR Name, DWORD Access, DWORD Share,
                             LPSECURITY_ATTRIBUTES, DWORD Disposition,
                             DWORD Flags, HANDLE) {
  const std::wstring Key(Name);
  Now->Calls.push_back(
      "CreateFile " + Narrow(Key) + (Disposition == CREATE_NEW ? " new" : "") +
      ((Flags & FILE_FLAG_OPEN_REPARSE_POINT) ? " nofollow" : "") +
      ((Flags & FILE_FLAG_DELETE_ON_CLOSE) ? " trial" : ""));
  // Looked up once before any branch, so a new file's entry made below does not change the outcome
  // of this call.
  const bool Exists = Now->At.count(Key) != 0;
  // Only CREATE_NEW makes an entry; every other disposition needs the name to be there already.
  if (Disposition == CREATE_NEW) {
    // CreateError reaches only new files, so the folder and an existing target still open; that is
    // how a folder with no room for a new file is shown.
    if (Exists || Now->CreateError != 0) {
      Now->LastError = Exists ? ERROR_FILE_EXISTS : Now->CreateError;
      return INVALID_HANDLE_VALUE;
    }
    // A trial file (delete on close) gets no entry, so it leaves nothing behind even though its
    // handle is recorded in Open.
    if (!(Flags & FILE_FLAG_DELETE_ON_CLOSE))
      Now->At[Key] = Entry{FILE_TYPE_DISK, FILE_ATTRIBUTE_NORMAL, 99, ""};
  } else if (!Exists) {
    // Every other disposition, OPEN_EXISTING included, fails with ERROR_FILE_NOT_FOUND on a
    // missing name.
    Now->LastError = ERROR_FILE_NOT_FOUND;
    return INVALID_HANDLE_VALUE;
  } else if (Share == 0 &&
             (OpenForData(Key) || std::find(Now->Held.begin(), Now->Held.end(),
                                            Key) != Now->Held.end())) {
    // Share 0 asks for exclusive access: a data handle of this process or a name another program
    // holds makes it fail, as Windows does.
    Now->LastError = ERROR_SHARING_VIOLATION;
    return INVALID_HANDLE_VALUE;
  } else if ((Now->At[Key].Attributes & FILE_ATTRIBUTE_DIRECTORY) &&
             !(Flags & FILE_FLAG_BACKUP_SEMANTICS)) {
    // As on Windows, a folder opens only with FILE_FLAG_BACKUP_SEMANTICS; the planted Folder12
    // entry relies on this.
    Now->LastError = ERROR_ACCESS_DENIED;
    return INVALID_HANDLE_VALUE;
  }
  // NOLINTNEXTLINE(performance-no-int-to-ptr)
  const auto Handle = reinterpret_cast<HANDLE>(Now->NextHandle++);
  // Recorded for every successful open, trial files included, so the handle's name can be found
  // again by EntryOf and by the security and disposition calls.
  Now->Open[Handle] = Key;
  // Only the exact access FILE_READ_ATTRIBUTES counts as attribute-only; any other access mask is
  // treated as a handle for data.
  if (Access == FILE_READ_ATTRIBUTES)
    Now->ForAttributes.push_back(Handle);
  return Handle;
}
// Scans every open handle; a name counts as in use only when a handle on it was not opened for
// attributes alone.
bool OpenForData(const std::wstring &Key) {
  for (const auto &[Handle, Name] : Now->Open)
    if (Name == Key &&
        std::find(Now->ForAttributes.begin(), Now->ForAttributes.end(),
                  Handle) == Now->ForAttributes.end())
      return true;
  return false;
}
// Returns TRUE only for a handle that was open, so a second close of the same handle returns
// FALSE; ForAttributes is not trimmed, and since handle numbers never repeat, a stale entry
// matches no later handle.
BOOL WINAPI FakeCloseHandle(HANDLE Handle) {
  return Now->Open.erase(Handle) == 1;
}
// Null for a handle that is not open; otherwise At's operator[] is used, so a handle whose name
// was erased (a trial file, a removed file) brings back an empty default entry under that name.
Entry *EntryOf(HANDLE Handle) {
  const auto Found = Now->Open.find(Handle);
  return Found == Now->Open.end() ? nullptr : &Now->At[Found->second];
}
// An unknown handle reads as FILE_TYPE_UNKNOWN instead of failing.
DWORD WINAPI FakeGetFileType(HANDLE Handle) {
  const Entry *E = EntryOf(Handle);
  return E ? E->Type : FILE_TYPE_UNKNOWN;
}
// Fills only the attributes, a volume serial and the low file index; the rest of the structure is
// zeroed.
BOOL WINAPI FakeGetFileInformation(HANDLE Handle,
                                   LPBY_HANDLE_FILE_INFORMATION Out) {
  const Entry *E = EntryOf(Handle);
  if (!E)
    return FALSE;
  *Out = {};
  Out->dwFileAttributes = E->Attributes;
  // The same serial for every handle, so only the file index tells two files apart.
  Out->dwVolumeSerialNumber = 7;
  Out->nFileIndexLow = E->Index;
  return TRUE;
}
// The descriptor is the handle's own number and the second argument is ignored; FakeHandleOf turns
// it back, so the pair round-trips exactly.
int FakeDescriptorOf(HANDLE Handle, int) {
  // The handle's own number stands for its descriptor.
  return static_cast<int>(reinterpret_cast<std::uintptr_t>(Handle));
}
// Turns a descriptor back into the handle FakeDescriptorOf gave, so descriptor 2 in the live-line
// case reaches the handle mapped to CONOUT$.
HANDLE FakeHandleOf(int Descriptor) {
  // NOLINTNEXTLINE(performance-no-int-to-ptr)
  return reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(Descriptor));
}
// Maps the close onto the handle map, returning -1 when the handle was not open.
int FakeCloseDescriptor(int Descriptor) {
  return FakeCloseHandle(FakeHandleOf(Descriptor)) ? 0 : -1;
}
// Writes as many bytes as Room allows and reports that count; it fails with ERROR_DISK_FULL only
// when nothing fits. With Room 4 and "half row\n" (9 bytes), the first call writes "half" and
// returns TRUE with 4 written; a second call writes 0 and fails.
BOOL WINAPI FakeWriteFile(HANDLE Handle, LPCVOID Data, DWORD Size,
                          LPDWORD Written, LPOVERLAPPED) {
  Entry *E = EntryOf(Handle);
  // Room starts at the largest size_t, so writes are unlimited until a case lowers it.
  const std::size_t Count = std::min<std::size_t>(Size, Now->Room);
  E->Bytes.append(static_cast<const char *>(Data), Count);
  Now->Room -= Count;
  *Written = static_cast<DWORD>(Count);
  if (Count == 0 && Size > 0) {
    Now->LastError = ERROR_DISK_FULL;
    return FALSE;
  }
  return TRUE;
}
// The position is always taken as the end of the data: FILE_CURRENT reports the size plus the
// offset, while FILE_BEGIN only logs "Seek N" for SetEndOfFile to read and moves nothing.
BOOL WINAPI FakeSetFilePointerEx(HANDLE Handle, LARGE_INTEGER To,
                                 PLARGE_INTEGER Out, DWORD How) {
  Entry *E = EntryOf(Handle);
  if (How == FILE_CURRENT && Out)
    Out->QuadPart = static_cast<LONGLONG>(E->Bytes.size()) + To.QuadPart;
  if (How == FILE_BEGIN)
    Now->Calls.push_back("Seek " + std::to_string(To.QuadPart));
  return TRUE;
}
// Takes the new size from the call logged just before its own entry, which must be a FILE_BEGIN
// "Seek N"; substr(5) skips "Seek ". After "whole row\n" and a failed write, "Seek 10" cuts the
// bytes back to 10, the only way this fake can shorten a file.
BOOL WINAPI FakeSetEndOfFile(HANDLE Handle) {
  Now->Calls.push_back("SetEndOfFile");
  Entry *E = EntryOf(Handle);
  const std::string &Seek = Now->Calls[Now->Calls.size() - 2];
  E->Bytes.resize(std::stoul(Seek.substr(5)));
  return TRUE;
}
// Records the flush so the first case can show it comes before the move.
BOOL WINAPI FakeFlush(HANDLE) {
  Now->Calls.push_back("Flush");
  return TRUE;
}
// Always succeeds and ignores the flags except in the log line; the whole entry moves, file index
// included, and an existing entry at To is replaced.
BOOL WINAPI FakeMoveFileEx(LPCWSTR From, LPCWSTR To, DWORD Flags) {
  Now->Calls.push_back("Move " + Narrow(From) + " " + Narrow(To) + " " +
                       std::to_string(Flags));
  Now->At[To] = Now->At[From];
  Now->At.erase(From);
  return TRUE;
}
// TRUE only when the name was there; the call is logged either way.
BOOL WINAPI FakeDeleteFile(LPCWSTR Name) {
  Now->Calls.push_back("Delete " + Narrow(Name));
  return Now->At.erase(Name) == 1;
}
// Accepts only FileDispositionInfo with DeleteFile set on an open handle, logs "Remove" and erases
// the entry at once, while the handle stays open until closed.
BOOL WINAPI FakeSetInformation(HANDLE Handle, FILE_INFO_BY_HANDLE_CLASS Class,
                               LPVOID Information, DWORD) {
  const auto Found = Now->Open.find(Handle);
  if (Class != FileDispositionInfo || Found == Now->Open.end() ||
      !static_cast<FILE_DISPOSITION_INFO *>(Information)->DeleteFile)
    return FALSE;
  Now->Calls.push_back("Remove " + Narrow(Found->second));
  Now->At.erase(Found->second);
  return TRUE;
}
/// Gives the next name found into Out.
BOOL NextFound(LPWIN32_FIND_DATAW Out) {
  if (Now->Found.empty())
    return FALSE;
  *Out = {};
  Now->Found.front().copy(Out->cFileName, MAX_PATH - 1);
  Now->Found.erase(Now->Found.begin());
  return TRUE;
}
// A single fixed handle: all searches share Found, so only one can run at a time.
const auto SearchHandle = reinterpret_cast<HANDLE>(0x600);
// Drops the pattern's last character, the '*', and lists the names right in that folder: longer
// than the prefix, starting with it, with no further '\\' or '/'. For "out\\*", "out\\run.csv"
// gives "run.csv", while "out" itself and "elsewhere\\..." are skipped. The map keeps them sorted,
// and no "." or ".." appear.
HANDLE WINAPI FakeFindFirst(LPCWSTR Pattern, LPWIN32_FIND_DATAW Out) {
  // "out\\*": the names in the world that stand right in out.
  const std::wstring Prefix(Pattern, std::wcslen(Pattern) - 1);
  Now->Found.clear();
  for (const auto &[Name, Entry] : Now->At)
    if (Name.size() > Prefix.size() &&
        Name.compare(0, Prefix.size(), Prefix) == 0 &&
        Name.find_first_of(L"\\/", Prefix.size()) == std::wstring::npos)
      Now->Found.push_back(Name.substr(Prefix.size()));
  // With nothing found it returns INVALID_HANDLE_VALUE without setting LastError.
  return NextFound(Out) ? SearchHandle : INVALID_HANDLE_VALUE;
}
// Ignores the handle and hands out the rest of Found.
BOOL WINAPI FakeFindNext(HANDLE, LPWIN32_FIND_DATAW Out) {
  return NextFound(Out);
}
// TRUE only for the one handle FindFirst gives out.
BOOL WINAPI FakeFindClose(HANDLE Search) { return Search == SearchHandle; }
/// The owners of the world's files: this user (the token's user; its
/// default owner is another SID, as under Wine), and another.
int OwnSid = 0, DefaultOwnerSid = 0, OtherSid = 0;
// Owners are told apart by address: a name listed in Others gets OtherSid, any other name OwnSid.
// The descriptor comes back null.
DWORD WINAPI FakeGetSecurityInfo(HANDLE Handle, SE_OBJECT_TYPE,
                                 SECURITY_INFORMATION, PSID *Owner, PSID *,
                                 PACL *, PACL *,
                                 PSECURITY_DESCRIPTOR *Descriptor) {
  const auto Found = Now->Open.find(Handle);
  if (Found == Now->Open.end())
    return ERROR_INVALID_HANDLE;
  const bool Other = std::find(Now->Others.begin(), Now->Others.end(),
                               Found->second) != Now->Others.end();
  *Owner = Other ? &OtherSid : &OwnSid;
  *Descriptor = nullptr;
  return ERROR_SUCCESS;
}
// The one token handle FakeOpenToken gives out; no case closes it through the fake table.
const auto TokenHandle = reinterpret_cast<HANDLE>(0x601);
// Always succeeds, whatever process and access are asked for.
BOOL WINAPI FakeOpenToken(HANDLE, DWORD, PHANDLE Token) {
  *Token = TokenHandle;
  return TRUE;
}
// TokenUser answers with OwnSid; any other class, TokenOwner included, gets DefaultOwnerSid, which
// owns no file. The stale files in OnlyWhatAKilledRunLeftIsRemoved go only if owners are compared
// with the token's user. The buffer size is not checked.
BOOL WINAPI FakeTokenInformation(HANDLE, TOKEN_INFORMATION_CLASS Class,
                                 LPVOID Out, DWORD, PDWORD) {
  if (Class == TokenUser)
    static_cast<TOKEN_USER *>(Out)->User.Sid = &OwnSid;
  else
    static_cast<TOKEN_OWNER *>(Out)->Owner = &DefaultOwnerSid;
  return TRUE;
}
// Compares addresses, so only the very SIDs handed out above are equal.
BOOL WINAPI FakeEqualSid(PSID A, PSID B) { return A == B; }
// Every call gives zero bytes, so each temporary name the code under test makes is the same; the
// first case spells it as ".run.csv.AAAAAAAA".
long FakeRandom(void *Buffer, unsigned long Size) {
  std::memset(Buffer, 0, Size); // every name character 'A'
  return 0;
}
// Answers with whatever the last failing fake call set.
DWORD WINAPI FakeLastError() { return Now->LastError; }

/// A fake world in the table for one case; the real table back after it.
class FakeWorld {
public:
  // Points the calls that System() returns at the fakes above; entries not set here (Sleep,
  // ReadFile, MoveFileEx's alternatives) stay real until a case sets them itself.
  FakeWorld() {
    // State is a member, built before this body runs, so Now is valid as soon as it is set.
    Now = &State;
    SystemCalls &Calls = System();
    Calls.CreateFile = FakeCreateFile;
    Calls.CloseHandle = FakeCloseHandle;
    Calls.GetFileType = FakeGetFileType;
    Calls.GetFileInformationByHandle = FakeGetFileInformation;
    Calls.DescriptorOf = FakeDescriptorOf;
    Calls.HandleOf = FakeHandleOf;
    Calls.CloseDescriptor = FakeCloseDescriptor;
    Calls.WriteFile = FakeWriteFile;
    Calls.SetFilePointerEx = FakeSetFilePointerEx;
    Calls.SetEndOfFile = FakeSetEndOfFile;
    Calls.FlushFileBuffers = FakeFlush;
    Calls.MoveFileEx = FakeMoveFileEx;
    Calls.DeleteFile = FakeDeleteFile;
    Calls.SetFileInformationByHandle = FakeSetInformation;
    Calls.FindFirstFile = FakeFindFirst;
    Calls.FindNextFile = FakeFindNext;
    Calls.FindClose = FakeFindClose;
    Calls.GetSecurityInfo = FakeGetSecurityInfo;
    Calls.OpenProcessToken = FakeOpenToken;
    Calls.GetTokenInformation = FakeTokenInformation;
    Calls.EqualSid = FakeEqualSid;
    Calls.GenRandom = FakeRandom;
    Calls.GetLastError = FakeLastError;
    // Every case starts with a folder "out" (file index 1) and nothing in it.
    State.At[L"out"] = Entry{FILE_TYPE_DISK, FILE_ATTRIBUTE_DIRECTORY, 1, ""};
  }
  // Restores the whole table from RealSystem(), so calls a case swapped in after construction
  // (Sleep, MoveFileEx, GenRandom, the console calls) are undone with it.
  ~FakeWorld() {
    System() = RealSystem();
    Now = nullptr;
  }
  // Now points into this object, so a copy would leave the calls seeing the wrong state.
  FakeWorld(const FakeWorld &) = delete;
  FakeWorld &operator=(const FakeWorld &) = delete;
  World State;
};

// Each line ends in "\n", so no lines give "" and the expected texts end in a newline.
std::string Joined(const std::vector<std::string> &Lines) {
  std::string Out;
  for (const std::string &Line : Lines)
    Out += Line + "\n";
  return Out;
}

// A target that exists on disk is Replaced: the new bytes go to a new file beside it that is then
// moved over the name, and the old content "old" is gone.
void ANewFileIsMadeBesideAndMovedOverTheName() {
  FakeWorld Fake;
  // The file that is there before the run, with its own file index 5.
  Fake.State.At[L"out\\run.csv"] =
      Entry{FILE_TYPE_DISK, FILE_ATTRIBUTE_NORMAL, 5, "old"};
  OutputTarget Target;
  // The check must see an ordinary file at the name and choose the Replaced kind.
  CHECK(CheckTarget("--csv", "out\\run.csv", Target).IsOk());
  CHECK(Target.Kind == TargetKind::Replaced);
  OutputFile File;
  CHECK(File.Open(Target).IsOk());
  CHECK(File.Append("new").IsOk());
  CHECK(File.Publish().IsOk());
  CHECK(File.Close().IsOk());
  // The move carried "new" to the name; the temporary entry is gone because FakeMoveFileEx erases
  // From.
  CHECK_TEXT(Fake.State.At[L"out\\run.csv"].Bytes, std::string("new"));
  // The name looked at unfollowed, the folder tried with a file that goes
  // when closed, the new file created exclusively, flushed, then moved.
  const std::string Moved =
      "Move out\\.run.csv.AAAAAAAA out\\run.csv " +
      std::to_string(MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
  // In order: the name opened without following links; the folder opened; a trial file made and
  // closed to show the folder takes new files; the real new file made exclusively; its flush; the
  // name looked at again just before the move; the move with replace and write-through.
  CHECK_TEXT(Joined(Fake.State.Calls),
             "CreateFile out\\run.csv nofollow\n"
             "CreateFile out nofollow\n"
             "CreateFile out\\.run.csv.AAAAAAAA new trial\n"
             "CreateFile out\\.run.csv.AAAAAAAA new\n"
             "Flush\n"
             "CreateFile out\\run.csv nofollow\n" +
                 Moved + "\n");
  // The trial file, the new file and both looks at the name must all have been closed by Close.
  CHECK(Fake.State.Open.empty());
}

// A reparse point is refused when the target is checked, and one planted at the name after the
// check stops the publish.
void AReparsePointAtTheNameIsRefusedBeforeAndAtTheMove() {
  FakeWorld Fake;
  const Entry Link{FILE_TYPE_DISK, FILE_ATTRIBUTE_REPARSE_POINT, 6, ""};
  // Index 6 and the reparse flag: neither matches what the check saw once the name is erased
  // below.
  Fake.State.At[L"out\\vexmor.prom"] = Link;
  OutputTarget Target;
  // The check's text names the option and the name as given.
  CHECK_TEXT(CheckTarget("--textfile", "out\\vexmor.prom", Target).Text(),
             std::string("--textfile out\\vexmor.prom: is a symbolic link or "
                         "a junction (a reparse point), which vexmor-log "
                         "does not write through"));
  // Planted after the check: the new file is not moved over it.
  Fake.State.At.erase(L"out\\vexmor.prom");
  // With nothing at the name the check passes.
  CHECK(CheckTarget("--textfile", "out\\vexmor.prom", Target).IsOk());
  OutputFile File;
  CHECK(File.Open(Target).IsOk());
  // Planted after Open, so only the look before the move can see it.
  Fake.State.At[L"out\\vexmor.prom"] = Link;
  // The publish refuses, and the link's entry keeps its planted attributes and index.
  CHECK_TEXT(File.Publish().Text(),
             std::string("cannot replace out\\vexmor.prom: it is no longer "
                         "the file that was checked"));
  // Closing after a refused publish still succeeds.
  CHECK(File.Close().IsOk());
  // The unpublished file, with its name from the zero random bytes, was removed on close instead
  // of being left beside the name.
  CHECK(Fake.State.At.count(L"out\\.vexmor.prom.AAAAAAAA") == 0);
}

// Each type gets its own FakeWorld, so the second round starts from a fresh world.
void DevicesAndPipesAreWrittenInPlace() {
  for (const DWORD Type : {DWORD{FILE_TYPE_CHAR}, DWORD{FILE_TYPE_PIPE}}) {
    FakeWorld Fake;
    // The device or pipe sits at "NUL" with no attributes.
    Fake.State.At[L"NUL"] = Entry{Type, 0, 0, ""};
    OutputTarget Target;
    CHECK(CheckTarget("--svg", "NUL", Target).IsOk());
    // Direct: the target is opened and written itself, with no new file beside it.
    CHECK(Target.Kind == TargetKind::Direct);
    CHECK(WriteWholeFile(Target, "<svg/>").IsOk());
    // The bytes land in the NUL entry itself.
    CHECK_TEXT(Fake.State.At[L"NUL"].Bytes, std::string("<svg/>"));
    // No call moves a file and no call asks for a new one, trial files included.
    for (const std::string &Call : Fake.State.Calls)
      CHECK(Call.rfind("Move", 0) != 0 &&
            Call.find(" new") == std::string::npos);
  }
}

// CreateError refuses only new files, so the folder opens but the trial file cannot be made there.
void AFolderNoFileCanBeMadeInIsRefusedBeforeTheRun() {
  FakeWorld Fake;
  Fake.State.CreateError = ERROR_ACCESS_DENIED;
  OutputTarget Target;
  const std::string Said = CheckTarget("--csv", "out\\run.csv", Target).Text();
  // Only the prefix is checked; the system's reason for the refusal follows it.
  CHECK(Said.rfind("--csv out\\run.csv: cannot write in the folder out: ", 0) ==
        0);
  // With the folder gone the check says so, with no system error after it.
  Fake.State.At.erase(L"out");
  CHECK_TEXT(CheckTarget("--csv", "out\\run.csv", Target).Text(),
             std::string("--csv out\\run.csv: the folder out does not exist"));
}

// A write that stops part way leaves the file as it was after the last whole Append, and Close
// removes the unpublished file.
void AWriteThatFailsPartWayIsCutBack() {
  FakeWorld Fake;
  OutputTarget Target;
  CHECK(CheckTarget("--csv", "out\\run.csv", Target).IsOk());
  OutputFile File;
  // The file made is the temporary one beside the target, named as in the first case.
  CHECK(File.Open(Target).IsOk());
  CHECK(File.Append("whole row\n").IsOk());
  // 4 of the next 9 bytes fit: the first write call takes "half", the next fails with
  // ERROR_DISK_FULL.
  Fake.State.Room = 4;
  // The message names the target, not the temporary file it writes.
  const std::string Said = File.Append("half row\n").Text();
  CHECK(Said.rfind("cannot write out\\run.csv: ", 0) == 0);
  // "half" was cut off again: the file holds the 10 bytes of the first row only.
  CHECK_TEXT(Fake.State.At[L"out\\.run.csv.AAAAAAAA"].Bytes,
             std::string("whole row\n"));
  // Close must succeed and take the unpublished file with it, since it was never published.
  CHECK(File.Close().IsOk());
  CHECK(Fake.State.At.count(L"out\\.run.csv.AAAAAAAA") == 0);
}

// The UTF-8 bytes of the argument must reach the calls as the matching UTF-16 characters, and the
// '/' must be passed through as written.
void NamesReachTheSystemAsUtf16() {
  FakeWorld Fake;
  // A folder whose name holds letters outside ASCII; the key is wide, as FakeCreateFile compares
  // it.
  Fake.State.At[L"r\u00e9sultats \u00e9t\u00e9"] =
      Entry{FILE_TYPE_DISK, FILE_ATTRIBUTE_DIRECTORY, 2, ""};
  OutputTarget Target;
  CHECK(
      CheckTarget("--csv", "r\xc3\xa9sultats \xc3\xa9t\xc3\xa9/run.csv", Target)
          .IsOk());
  // Nothing is at the target yet, so the file is made and moved to its name.
  CHECK(WriteWholeFile(Target, "x").IsOk());
  // The key keeps the '/' as given: the name was not rewritten with a backslash.
  CHECK(Fake.State.At.count(L"r\u00e9sultats \u00e9t\u00e9/run.csv") == 1);
}

/// GenRandom as a counter: every byte of the Nth call is N.
unsigned char NextRandom = 0;
// Each call fills the buffer with one counter value and then increases it, so every temporary name
// differs from the one before; the unsigned char wraps after 255.
long CountingRandom(void *Buffer, unsigned long Size) {
  std::memset(Buffer, NextRandom++, Size);
  return 0;
}

// A new run removes the abandoned files a killed run left beside the target, and only those: not
// ones held open, owned by another user, links, folders, other names, another folder's, nor the
// live run's own file.
void OnlyWhatAKilledRunLeftIsRemoved() {
  FakeWorld Fake;
  System().GenRandom = CountingRandom;
  NextRandom = 20; // 'U's: clear of the names planted below
  // Each planted entry has file index 50 and one byte of content.
  const auto Plant = [&](const wchar_t *Name, DWORD Attributes) {
    Fake.State.At[std::wstring(L"out\\") + Name] =
        Entry{FILE_TYPE_DISK, Attributes, 50, "x"};
  };
  Plant(L".vexmor.prom.Stale123", FILE_ATTRIBUTE_NORMAL);
  Plant(L".vexmor.prom.Stale456", FILE_ATTRIBUTE_NORMAL);
  // Held makes an exclusive open of it fail with a sharing violation, as a file another program
  // keeps open would.
  Plant(L".vexmor.prom.HeldHeld", FILE_ATTRIBUTE_NORMAL);
  Fake.State.Held.push_back(L"out\\.vexmor.prom.HeldHeld");
  // GetSecurityInfo gives this name another owner.
  Plant(L".vexmor.prom.OtherUsr", FILE_ATTRIBUTE_NORMAL);
  Fake.State.Others.push_back(L"out\\.vexmor.prom.OtherUsr");
  // A reparse point of the abandoned files' shape must be left alone.
  Plant(L".vexmor.prom.LinkLink", FILE_ATTRIBUTE_REPARSE_POINT);
  // A folder of that shape: FakeCreateFile refuses it without backup semantics.
  Plant(L".vexmor.prom.Folder12", FILE_ATTRIBUTE_DIRECTORY);
  // These three differ from the removed names by a suffix, another base name, or no leading dot;
  // the final count shows all three stay.
  Plant(L".vexmor.prom.AAAAAAAA.part", FILE_ATTRIBUTE_NORMAL);
  Plant(L".other.prom.AAAAAAAA", FILE_ATTRIBUTE_NORMAL);
  Plant(L"vexmor.prom.AAAAAAAA", FILE_ATTRIBUTE_NORMAL);
  // Abandoned-looking, but in another folder: the search "out\\*" never lists it.
  Fake.State.At[L"elsewhere\\.vexmor.prom.AAAAAAAA"] = Entry{};
  OutputTarget Target;
  // The first check with the new counter-based GenRandom installed.
  CHECK(CheckTarget("--textfile", "out\\vexmor.prom", Target).IsOk());
  // A live run's new file, open while the next run checks the target.
  OutputFile Live;
  // A live run's unpublished file, open for data while the next check looks around it.
  CHECK(Live.Open(Target).IsOk());
  // Its UTF-8 path, turned back to wide below to find its entry.
  const std::string LiveName = Live.UnpublishedPath();
  // Both plain stale files are gone by the time the live file is open.
  CHECK(Fake.State.At.count(L"out\\.vexmor.prom.Stale123") == 0);
  CHECK(Fake.State.At.count(L"out\\.vexmor.prom.Stale456") == 0);
  // Only the second check's calls are inspected below.
  Fake.State.Calls.clear();
  // The live file is held open for data, so the exclusive open a removal needs fails on it.
  CHECK(CheckTarget("--textfile", "out\\vexmor.prom", Target).IsOk());
  // The live run's file survives the second check.
  CHECK(Fake.State.At.count(WideOf(LiveName)) == 1);
  // Nothing at all is deleted or removed by the second check.
  for (const std::string &Call : Fake.State.Calls)
    Check(Call.rfind("Remove", 0) != 0 && Call.rfind("Delete", 0) != 0,
          "nothing else removed", __LINE__, Call);
  // The file owned by another user stays.
  CHECK(Fake.State.At.count(L"out\\.vexmor.prom.OtherUsr") == 1);
  // 11 entries before ("out", nine in it, one elsewhere), less the two stale files, plus the live
  // file: 10.
  CHECK(Fake.State.At.size() == 10);
  // Closing the unpublished live file removes it.
  CHECK(Live.Close().IsOk());
  // Standard output and devices stand beside no new file: nothing looked.
  Fake.State.At[L"NUL"] = Entry{FILE_TYPE_CHAR, 0, 0, ""};
  CHECK(CheckTarget("--svg", "NUL", Target).IsOk());
  // The count removed is 0 for a device, with no search made.
  CHECK(RemoveAbandonedFiles(Target) == 0);
}

/// MoveFileEx fails with MoveError MoveFailures times, then moves; the
/// waits between are counted.
DWORD MoveError = 0;
// Refusals left before moves go through; RefusingMove counts it down.
int MoveFailures = 0;
// The milliseconds of each wait asked for, in order; every case that reads it clears it first.
std::vector<DWORD> Waits;
// While refusals are left it logs "Move refused", sets MoveError as the last error and fails; then
// it moves as FakeMoveFileEx does.
BOOL WINAPI RefusingMove(LPCWSTR From, LPCWSTR To, DWORD Flags) {
  if (MoveFailures > 0) {
    --MoveFailures;
    Now->Calls.push_back("Move refused");
    Now->LastError = MoveError;
    return FALSE;
  }
  return FakeMoveFileEx(From, To, Flags);
}
// Records the wait without sleeping, so 100 waits of 20 ms cost no time.
void WINAPI CountedSleep(DWORD Milliseconds) { Waits.push_back(Milliseconds); }

// A move refused with ERROR_ACCESS_DENIED or ERROR_SHARING_VIOLATION is retried every 20 ms, up to
// 100 waits (the "2 seconds" of the message); any other error is said at once. Three refusals take
// three waits; 100 refusals take 100 waits and the 101st try succeeds; 1000 stop after 100 waits.
void AMoveAReaderDeniesIsTriedAgainForAWhile() {
  const std::string Held =
      "cannot replace out\\vexmor.prom: another program holds it open and "
      "lets nothing replace it (tried for 2 seconds): ";
  // Each case: its name, the error every refusal gives, how many refusals, the waits expected and
  // whether a failure is said.
  const struct {
    const char *Name;
    DWORD Error;
    int Failures;
    std::size_t Waits;
    bool Said; ///< a failure, which names the holder when Waits
  } Cases[] = {
      {"a reader that lets go", ERROR_ACCESS_DENIED, 3, 3, false},
      {"a sharing violation that ends", ERROR_SHARING_VIOLATION, 100, 100,
       false},
      {"a reader that holds on", ERROR_ACCESS_DENIED, 1000, 100, true},
      {"another failure", ERROR_NOT_SAME_DEVICE, 1000, 0, true},
  };
  for (const auto &Case : Cases) {
    FakeWorld Fake;
    Fake.State.At[L"out\\vexmor.prom"] =
        Entry{FILE_TYPE_DISK, FILE_ATTRIBUTE_NORMAL, 5, "old"};
    // Installed after the FakeWorld, so its destructor puts the real calls back.
    System().MoveFileEx = RefusingMove;
    System().Sleep = CountedSleep;
    MoveError = Case.Error;
    MoveFailures = Case.Failures;
    Waits.clear();
    OutputTarget Target;
    CHECK(CheckTarget("--textfile", "out\\vexmor.prom", Target).IsOk());
    // The empty text is a success; otherwise it is the message.
    const std::string Said = WriteWholeFile(Target, "new").Text();
    // Prints the case's name and the count seen when the number of waits is off.
    Check(Waits.size() == Case.Waits, "the waits", __LINE__,
          std::string(Case.Name) + ": " + std::to_string(Waits.size()));
    // Every wait is 20 ms.
    CHECK(std::all_of(Waits.begin(), Waits.end(),
                      [](DWORD Wait) { return Wait == 20; }));
    if (!Case.Said) {
      CHECK_TEXT(Said, std::string());
      CHECK_TEXT(Fake.State.At[L"out\\vexmor.prom"].Bytes, std::string("new"));
      continue;
    }
    // The holder is named only when there were waits; the message ends with ErrnoText of the Win32
    // error as the test expects it.
    const std::string Expected =
        (Case.Waits ? Held : std::string("cannot replace out\\vexmor.prom: ")) +
        ErrnoText(static_cast<int>(Case.Error));
    CHECK_TEXT(Said, Expected);
    // After a failed move the old content stays at the name.
    CHECK_TEXT(Fake.State.At[L"out\\vexmor.prom"].Bytes, std::string("old"));
    // The unpublished file beside it was removed.
    CHECK(Fake.State.At.count(L"out\\.vexmor.prom.AAAAAAAA") == 0);
  }
}

// A read-only target is refused by the check; made read-only after the check, it is said at the
// move at once with no waits.
void AReadOnlyTargetIsRefusedBeforeTheRunAndNotWaitedFor() {
  FakeWorld Fake;
  // Ordinary but read-only, with content "old".
  const Entry ReadOnly{FILE_TYPE_DISK, FILE_ATTRIBUTE_READONLY, 5, "old"};
  Fake.State.At[L"out\\vexmor.prom"] = ReadOnly;
  const std::string Why =
      "is read-only, and Windows replaces no read-only file (clear its "
      "read-only attribute: attrib -r)";
  OutputTarget Target;
  // The check's message: the option, the name, then the reason.
  CHECK_TEXT(CheckTarget("--textfile", "out\\vexmor.prom", Target).Text(),
             "--textfile out\\vexmor.prom: " + Why);
  // Made read-only during the run: said at once, nothing waited for.
  Fake.State.At[L"out\\vexmor.prom"].Attributes = FILE_ATTRIBUTE_NORMAL;
  // With the flag cleared the check passes.
  CHECK(CheckTarget("--textfile", "out\\vexmor.prom", Target).IsOk());
  // Read-only again after the check, so only the move can meet it.
  Fake.State.At[L"out\\vexmor.prom"] = ReadOnly;
  // Counted waits show that no retry happens.
  System().Sleep = CountedSleep;
  Waits.clear();
  // Said at the move with "it " before the same reason.
  CHECK_TEXT(WriteWholeFile(Target, "new").Text(),
             "cannot replace out\\vexmor.prom: it " + Why);
  // Read-only is not among the refusals that are waited out.
  CHECK(Waits.empty());
  // The old content stays.
  CHECK_TEXT(Fake.State.At[L"out\\vexmor.prom"].Bytes, std::string("old"));
}

/// The real system under Wine, in a folder of the temporary folder.
class RealFolder {
public:
  // A folder named after this process's id in the temporary folder, so two runs of the test do not
  // meet; Made says whether it was created, and each case checks it.
  RealFolder() {
    wchar_t Temporary[MAX_PATH];
    // GetTempPathW's path ends in a backslash, so the name is appended straight after; Size is its
    // length without the terminator.
    const DWORD Size = GetTempPathW(MAX_PATH, Temporary);
    Path = Utf8Of(std::wstring(Temporary, Size)) + "vexmor-log-seam-" +
           std::to_string(GetCurrentProcessId());
    Made = CreateDirectoryW(WideOf(Path).c_str(), nullptr) != 0;
  }
  // Empties the folder one level deep and removes it: read-only is cleared first, because one case
  // leaves vexmor.prom read-only; what is not a file is tried as an empty folder.
  ~RealFolder() {
    WIN32_FIND_DATAW Found{};
    HANDLE Search = FindFirstFileW(WideOf(Path + "\\*").c_str(), &Found);
    if (Search != INVALID_HANDLE_VALUE) {
      do {
        const std::wstring Name = WideOf(Path + "\\") + Found.cFileName;
        SetFileAttributesW(Name.c_str(), FILE_ATTRIBUTE_NORMAL);
        if (!DeleteFileW(Name.c_str()))
          RemoveDirectoryW(Name.c_str());
      } while (FindNextFileW(Search, &Found));
      FindClose(Search);
    }
    RemoveDirectoryW(WideOf(Path).c_str());
  }
  RealFolder(const RealFolder &) = delete;
  RealFolder &operator=(const RealFolder &) = delete;

  // Joins with a backslash, as the cases' paths are passed to the code under test.
  std::string operator/(const std::string &Name) const {
    return Path + "\\" + Name;
  }
  // A name exists when its attributes can be read, file or folder alike.
  bool Exists(const std::string &Name) const {
    return GetFileAttributesW(WideOf(*this / Name).c_str()) !=
           INVALID_FILE_ATTRIBUTES;
  }
  /// A file at Name holding Bytes; its handle kept open, as a program
  /// that lets others do anything holds it, when KeepOpen.
  HANDLE Make(const std::string &Name, const std::string &Bytes,
              bool KeepOpen = false) const {
    // Kept open, it shares everything, even deletion, as a program that lets others do anything
    // would; closed at once, the sharing does not matter.
    const DWORD Share =
        KeepOpen ? FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE : 0;
    // CREATE_ALWAYS overwrites, so Make also restores a target's content between rounds.
    HANDLE File = CreateFileW(WideOf(*this / Name).c_str(),
                              GENERIC_READ | GENERIC_WRITE, Share, nullptr,
                              CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD Written = 0;
    WriteFile(File, Bytes.data(), static_cast<DWORD>(Bytes.size()), &Written,
              nullptr);
    // Only a kept handle is returned, and the caller closes it; otherwise INVALID_HANDLE_VALUE.
    if (KeepOpen)
      return File;
    CloseHandle(File);
    return INVALID_HANDLE_VALUE;
  }
  // One ReadFile of at most 256 bytes, enough for these cases; opened with full sharing so the
  // read itself blocks no one, and an unopenable file reads as "".
  std::string Read(const std::string &Name) const {
    HANDLE File =
        CreateFileW(WideOf(*this / Name).c_str(), GENERIC_READ,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    char Buffer[256];
    DWORD Count = 0;
    std::string Bytes;
    if (File != INVALID_HANDLE_VALUE &&
        ReadFile(File, Buffer, sizeof Buffer, &Count, nullptr))
      Bytes.assign(Buffer, Count);
    CloseHandle(File);
    return Bytes;
  }

  // The folder's full Windows path, without a trailing backslash.
  std::string Path;
  bool Made = false;
};

// On the real file system under Wine: a stale file goes at the next check, a file another program
// holds open stays until it is let go, a folder and another name stay, and the live run's file is
// kept and can still be published.
void UnderWineTheNextRunRemovesOnlyWhatNoOneHolds() {
  RealFolder Folder;
  CHECK(Folder.Made);
  // An existing target, so the target is Replaced and new files are made beside it.
  Folder.Make("vexmor.prom", "old");
  // Left by a killed run and held by no one: removed by the check below.
  Folder.Make(".vexmor.prom.Stale123", "left");
  // Held by another program: a reader, or a live writer of another kind.
  HANDLE Reader = Folder.Make(".vexmor.prom.HeldHeld", "held", true);
  // A folder of the abandoned files' shape must be left alone.
  CHECK(CreateDirectoryW(WideOf(Folder / ".vexmor.prom.Folder12").c_str(),
                         nullptr));
  // Another base name must be left alone.
  Folder.Make(".other.prom.AAAAAAAA", "another's");
  OutputTarget Target;
  // The first check removes the stale file.
  CHECK(CheckTarget("--textfile", Folder / "vexmor.prom", Target).IsOk());
  OutputFile Live;
  // The live run's file is made beside the target and stays open.
  CHECK(Live.Open(Target).IsOk());
  const std::string LiveName = Live.UnpublishedPath();
  // The stale file is gone after the check.
  CHECK(!Folder.Exists(".vexmor.prom.Stale123"));
  // A second check while the live file is open must not remove it.
  CHECK(CheckTarget("--textfile", Folder / "vexmor.prom", Target).IsOk());
  CHECK(GetFileAttributesW(WideOf(LiveName).c_str()) !=
        INVALID_FILE_ATTRIBUTES);
  // The held file, opened with full sharing, still survives: only an exclusive open would show it
  // is free.
  CHECK(Folder.Exists(".vexmor.prom.HeldHeld"));
  CHECK(Folder.Exists(".vexmor.prom.Folder12"));
  CHECK(Folder.Exists(".other.prom.AAAAAAAA"));
  // The live run can still write and publish after the other run's check.
  CHECK(Live.Append("live").IsOk());
  CHECK(Live.Publish().IsOk());
  CHECK(Live.Close().IsOk());
  // The move replaced "old" with the live run's bytes.
  CHECK_TEXT(Folder.Read("vexmor.prom"), std::string("live"));
  // After this the held file is an abandoned file like any other.
  CloseHandle(Reader);
  // 1: the held file is the only abandoned one left; the folder and the other name are not
  // counted.
  CHECK(RemoveAbandonedFiles(Target) == 1);
  CHECK(!Folder.Exists(".vexmor.prom.HeldHeld"));
}

/// A reader of the target, as windows_exporter opens it: no
/// FILE_SHARE_DELETE. Closed at the Nth wait, never when 0.
HANDLE Holder = INVALID_HANDLE_VALUE;
// The wait at which the holder is closed; 0 never matches, since the count is at least 1 after the
// first wait.
std::size_t LetGoAt = 0;
// Records the wait, then closes the holder on the LetGoAt-th one; std::exchange leaves Holder
// invalid so it is not closed again after the write.
void WINAPI LetGoAtLast(DWORD Milliseconds) {
  Waits.push_back(Milliseconds);
  if (Waits.size() == LetGoAt)
    CloseHandle(std::exchange(Holder, INVALID_HANDLE_VALUE));
}

// A reader that opens the target without FILE_SHARE_DELETE makes the real MoveFileEx fail, so the
// replace is retried: let go at the third wait, the write succeeds after 3 waits; never let go, it
// stops after 100 waits and names the holder.
void UnderWineAReaderOfTheTargetIsWaitedForAWhile() {
  RealFolder Folder;
  CHECK(Folder.Made);
  // The target exists, so each round publishes by a move over it.
  Folder.Make("vexmor.prom", "old");
  OutputTarget Target;
  // Checked once: both rounds write to the same target.
  CHECK(CheckTarget("--textfile", Folder / "vexmor.prom", Target).IsOk());
  for (const std::size_t At : {std::size_t{3}, std::size_t{0}}) {
    // Opened without FILE_SHARE_DELETE, which is what stops a replace while it is open.
    Holder = CreateFileW(WideOf(Folder / "vexmor.prom").c_str(), GENERIC_READ,
                         FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
    CHECK(Holder != INVALID_HANDLE_VALUE);
    LetGoAt = At;
    Waits.clear();
    // Only Sleep is swapped in the real table, restored right after the write.
    System().Sleep = LetGoAtLast;
    const std::string Said = WriteWholeFile(Target, "new").Text();
    System() = RealSystem();
    // When the holder was never let go, it is closed here so the next round starts clear.
    if (Holder != INVALID_HANDLE_VALUE)
      CloseHandle(std::exchange(Holder, INVALID_HANDLE_VALUE));
    if (At != 0) {
      CHECK_TEXT(Said, std::string());
      Check(Waits.size() == At, "waited till the reader let go", __LINE__,
            std::to_string(Waits.size()));
      // The new content is at the name.
      CHECK_TEXT(Folder.Read("vexmor.prom"), std::string("new"));
      // Put "old" back for the next round.
      Folder.Make("vexmor.prom", "old");
    } else {
      Check(Said.find("another program holds it open") != std::string::npos,
            "the holder named", __LINE__, Said);
      // The full 100 waits were made before giving up.
      CHECK(Waits.size() == 100);
      // The old content stays when the move never succeeds.
      CHECK_TEXT(Folder.Read("vexmor.prom"), std::string("old"));
    }
  }
  // Read-only, as Windows's own move refuses it: said before the run.
  CHECK(SetFileAttributesW(WideOf(Folder / "vexmor.prom").c_str(),
                           FILE_ATTRIBUTE_READONLY));
  // The read-only refusal comes from the check, before any write; the folder's destructor clears
  // the flag.
  Check(CheckTarget("--textfile", Folder / "vexmor.prom", Target)
                .Text()
                .find(": is read-only") != std::string::npos,
        "read-only refused", __LINE__);
}

// Read by FakeCounter and FakeFrequency; cases set them before each reading.
LARGE_INTEGER Counter{}, Frequency{};
BOOL WINAPI FakeCounter(LARGE_INTEGER *Out) {
  *Out = Counter;
  return TRUE;
}
BOOL WINAPI FakeFrequency(LARGE_INTEGER *Out) {
  *Out = Frequency;
  return TRUE;
}
FILETIME Wall{};
void WINAPI FakeSystemTime(LPFILETIME Out) { *Out = Wall; }

// A naive ticks × 10^9 / frequency would overflow: 31,557,600,000,000,007 ticks at 10 MHz are
// 3,155,760,000 s plus 7 ticks of 100 ns, so exactly 3,155,760,000,000,000,700 ns. At 3 GHz,
// 4,733,640,000,000,000,001 ticks are 1,577,880,000 s and a leftover third of a nanosecond that
// gives nothing. Both Monotonic and Raw come from the performance counter.
void TheClocksAreExact() {
  // Installed without a FakeWorld and restored at the end of this case.
  System().QueryPerformanceCounter = FakeCounter;
  System().QueryPerformanceFrequency = FakeFrequency;
  System().SystemTime = FakeSystemTime;
  // A century at 10 MHz and half of one at 3 GHz: no overflow, no
  // rounding.
  Frequency.QuadPart = 10'000'000;
  // 7 ticks beyond a whole number of seconds, to show the remainder's nanoseconds are kept.
  Counter.QuadPart = 31'557'600'000'000'007;
  CHECK(ClockNanoseconds(Clock::Monotonic) == 3'155'760'000'000'000'700);
  // A frequency that does not divide 10^9, so the conversion must split whole seconds from the
  // remainder.
  Frequency.QuadPart = 3'000'000'000;
  Counter.QuadPart = 4'733'640'000'000'000'001;
  CHECK(ClockNanoseconds(Clock::Raw) == 1'577'880'000'000'000'000);
  // 2026-12-13 00:00:00 UTC, in 100 ns from 1601.
  const std::uint64_t Intervals = 134'415'936'000'000'000 + 5;
  // A FILETIME keeps the high 32 bits of the 100 ns count here and the low ones below.
  Wall.dwHighDateTime = static_cast<DWORD>(Intervals >> 32);
  Wall.dwLowDateTime = static_cast<DWORD>(Intervals);
  // 134,415,936,000,000,000 intervals less the well-known 116,444,736,000,000,000 between 1601 and
  // 1970 leave 17,971,200,000,000,000, which × 100 gives 1,797,120,000,000,000,000 ns; the 5
  // intervals add 500.
  CHECK(ClockNanoseconds(Clock::Wall) == 1'797'120'000'000'000'500);
  // Only this case's three calls were changed, but the whole table comes back.
  System() = RealSystem();
}

// Reads nothing and fails with ERROR_BROKEN_PIPE; it sets the last error through Now, so it needs
// the FakeWorld of its case.
BOOL WINAPI BrokenPipeRead(HANDLE, LPVOID, DWORD, LPDWORD Read, LPOVERLAPPED) {
  *Read = 0;
  Now->LastError = ERROR_BROKEN_PIPE;
  return FALSE;
}
// Reports an empty pipe, so a wait for input never ends by data.
BOOL WINAPI NothingYet(HANDLE, LPVOID, DWORD, LPDWORD, LPDWORD Available,
                       LPDWORD) {
  *Available = 0;
  return TRUE;
}
// Every handle reads as a pipe, so the wait peeks instead of waiting on the handle.
DWORD WINAPI PipeType(HANDLE) { return FILE_TYPE_PIPE; }
// Each wait moves the fake counter on by its milliseconds: 1 ms is 10,000 ticks at the 10 MHz this
// case sets.
void WINAPI AdvanceClock(DWORD Milliseconds) {
  Counter.QuadPart += Milliseconds * 10'000LL;
}

// A writer that closed its end shows as ERROR_BROKEN_PIPE, which must read as the end of input,
// not an error.
void APipesEndIsTheInputsEnd() {
  FakeWorld Fake;
  System().ReadFile = BrokenPipeRead;
  char Buffer[16];
  const InputRead Got = ReadInput(0, Buffer, sizeof Buffer);
  // No bytes, no error, not interrupted: the input's end.
  CHECK(Got.Count == 0 && Got.Error == 0 && !Got.Interrupted);
  // A pipe with nothing in it is waited on for the time given, not longer.
  System().GetFileType = PipeType;
  System().PeekNamedPipe = NothingYet;
  System().QueryPerformanceCounter = FakeCounter;
  System().QueryPerformanceFrequency = FakeFrequency;
  System().Sleep = AdvanceClock;
  Frequency.QuadPart = 10'000'000;
  Counter.QuadPart = 0;
  // 250,000,000 ns is 250 ms, or 2,500,000 ticks at 10 MHz, with nothing ever arriving.
  CHECK(!WaitForInput(0, 250'000'000));
  // The clock ends at least at 250 ms and less than 10 ms past it, so the wait stops once its time
  // is used and oversleeps little.
  CHECK(Counter.QuadPart >= 2'500'000 && Counter.QuadPart < 2'600'000);
}

// --run: the program's start and end, over fake processes.
struct Runs {
  // The command line as CreateProcess got it, read back by the first case.
  std::wstring CommandLine;
  // CreateProcess's flags, checked for suspension and a new process group.
  DWORD CreateFlags = 0;
  // The order of the job, process and stop calls, one word each.
  std::vector<std::string> Order;
  // Set when the job's extended limits ask it to end its processes when its handle closes.
  bool KillOnClose = false;
  // Set once the pipe's write end is closed; the read end sees the pipe's end only when no process
  // keeps a write handle open.
  bool WriteEndClosed = false;
  /// The program ends by itself after this many waits on it; never when
  /// negative.
  int EndsAfterWaits = -1;
  // Whether the program has ended: by a wait after EndsAfterWaits, or by the job's end.
  bool Ended = false;
  // What GetExitCodeProcess reports; TerminateJobObject sets 1 when the program was still running.
  DWORD ExitCode = 0;
  /// Whether a job takes the process (a job that cannot be nested).
  BOOL JobTakes = TRUE;
};
// Set by FakeRuns; the run fakes dereference it without a check.
Runs *Run = nullptr;
// Fixed handles, so the fakes can tell which object a call is about.
const auto JobHandle = reinterpret_cast<HANDLE>(0x700);
const auto ProcessHandle = reinterpret_cast<HANDLE>(0x701);
const auto ThreadHandle = reinterpret_cast<HANDLE>(0x702);
const auto PipeRead = reinterpret_cast<HANDLE>(0x703);
const auto PipeWrite = reinterpret_cast<HANDLE>(0x704);

// Always succeeds with the one job handle.
HANDLE WINAPI FakeCreateJob(LPSECURITY_ATTRIBUTES, LPCWSTR) {
  Run->Order.push_back("job");
  return JobHandle;
}
// The last call decides KillOnClose: only extended limits with JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE
// set it.
BOOL WINAPI FakeSetJob(HANDLE, JOBOBJECTINFOCLASS Class, LPVOID Information,
                       DWORD) {
  const auto *Limit =
      static_cast<JOBOBJECT_EXTENDED_LIMIT_INFORMATION *>(Information);
  Run->KillOnClose = Class == JobObjectExtendedLimitInformation &&
                     (Limit->BasicLimitInformation.LimitFlags &
                      JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE) != 0;
  return TRUE;
}
// Always the same pair; the program's output and error must be the write end.
BOOL WINAPI FakeCreatePipe(PHANDLE Read, PHANDLE Write, LPSECURITY_ATTRIBUTES,
                           DWORD) {
  *Read = PipeRead;
  *Write = PipeWrite;
  return TRUE;
}
// Accepts any change, such as keeping the read end from being inherited.
BOOL WINAPI FakeSetHandleInformation(HANDLE, DWORD, DWORD) { return TRUE; }
// Records the line and flags, checks that output and error both go to the pipe's write end, and
// returns process 4242 with thread 4243; 4242 is also the process group the stop must address and
// the root FindWriter searches from.
BOOL WINAPI FakeCreateProcess(LPCWSTR, LPWSTR Line, LPSECURITY_ATTRIBUTES,
                              LPSECURITY_ATTRIBUTES, BOOL, DWORD Flags, LPVOID,
                              LPCWSTR, LPSTARTUPINFOW Startup,
                              LPPROCESS_INFORMATION Out) {
  Run->Order.push_back("create");
  Run->CommandLine = Line;
  Run->CreateFlags = Flags;
  Check(Startup->hStdOutput == PipeWrite && Startup->hStdError == PipeWrite,
        "the program writes to the pipe", __LINE__);
  *Out = {ProcessHandle, ThreadHandle, 4242, 4243};
  return TRUE;
}
// Logs "assign elsewhere" for any other job or process; JobTakes decides whether the job takes it.
BOOL WINAPI FakeAssign(HANDLE Job, HANDLE Process) {
  Run->Order.push_back(Job == JobHandle && Process == ProcessHandle
                           ? "assign"
                           : "assign elsewhere");
  return Run->JobTakes;
}
// Every failure in FakeRuns reads as access denied, so its text ends the messages of failed
// starts.
DWORD WINAPI AccessDenied() { return ERROR_ACCESS_DENIED; }
// Logged so a start that fails after creating the process can be seen to end it.
BOOL WINAPI FakeTerminateProcess(HANDLE, UINT) {
  Run->Order.push_back("terminate process");
  return TRUE;
}
// 1 is the suspend count before resuming: the thread was suspended once.
DWORD WINAPI FakeResume(HANDLE) {
  Run->Order.push_back("resume");
  return 1;
}
// Every close succeeds; only the write end's close is recorded.
BOOL WINAPI RunCloseHandle(HANDLE Handle) {
  Run->WriteEndClosed |= Handle == PipeWrite;
  return TRUE;
}
// Every handle reads as descriptor 9, the pipe's read end the program's output comes from.
int RunDescriptorOf(HANDLE, int) { return 9; }
int RunCloseDescriptor(int) { return 0; }
// Right only as a Ctrl+Break to the group of process 4242; anything else logs "other event".
BOOL WINAPI FakeCtrlEvent(DWORD Event, DWORD Group) {
  Run->Order.push_back(Event == CTRL_BREAK_EVENT && Group == 4242
                           ? "ctrl-break"
                           : "other event");
  return TRUE;
}
// Counts EndsAfterWaits down: with 3, the first three waits time out (3 to 2, 2 to 1, 1 to 0) and
// the fourth finds 0 and ends the program; with 0 the first wait ends it; a negative count never
// does.
DWORD WINAPI FakeWait(HANDLE, DWORD) {
  if (Run->EndsAfterWaits == 0)
    Run->Ended = true;
  if (Run->EndsAfterWaits > 0)
    --Run->EndsAfterWaits;
  return Run->Ended ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
}
// Ends whatever is still running and logs "terminate"; a program that already ended keeps its own
// exit code.
BOOL WINAPI FakeTerminateJob(HANDLE, UINT) {
  Run->Order.push_back("terminate");
  if (!Run->Ended) // a process the job ends exits with the job's status
    Run->ExitCode = 1;
  Run->Ended = true;
  return TRUE;
}
// Reads the code the case set, or 1 from the job's end.
BOOL WINAPI FakeExitCode(HANDLE, LPDWORD Code) {
  *Code = Run->ExitCode;
  return TRUE;
}
// The program's pipe is always empty.
BOOL WINAPI EmptyPipe(HANDLE, LPVOID, DWORD, LPDWORD, LPDWORD Available,
                      LPDWORD) {
  *Available = 0;
  return TRUE;
}

/// A fake set of processes in the table for one case.
class FakeRuns {
public:
  // Only the calls of a start and a stop are replaced; the file calls stay real, and no FakeWorld
  // is made.
  FakeRuns() {
    Run = &State;
    SystemCalls &Calls = System();
    Calls.CreateJobObject = FakeCreateJob;
    Calls.SetInformationJobObject = FakeSetJob;
    Calls.CreatePipe = FakeCreatePipe;
    Calls.SetHandleInformation = FakeSetHandleInformation;
    Calls.CreateProcess = FakeCreateProcess;
    Calls.AssignProcessToJobObject = FakeAssign;
    Calls.ResumeThread = FakeResume;
    Calls.CloseHandle = RunCloseHandle;
    Calls.DescriptorOf = RunDescriptorOf;
    Calls.CloseDescriptor = RunCloseDescriptor;
    Calls.GenerateConsoleCtrlEvent = FakeCtrlEvent;
    Calls.WaitForSingleObject = FakeWait;
    Calls.TerminateJobObject = FakeTerminateJob;
    Calls.GetExitCodeProcess = FakeExitCode;
    Calls.TerminateProcess = FakeTerminateProcess;
    Calls.GetLastError = AccessDenied;
    Calls.PeekNamedPipe = EmptyPipe;
  }
  // Puts the whole real table back, whatever else a case swapped in.
  ~FakeRuns() {
    System() = RealSystem();
    Run = nullptr;
  }
  // Run points into this object; a copy would leave the calls seeing the wrong state.
  FakeRuns(const FakeRuns &) = delete;
  FakeRuns &operator=(const FakeRuns &) = delete;
  Runs State;
};

void TheProgramStartsInAJobBeforeItRuns() {
  FakeRuns Fake;
  std::unique_ptr<RunningProgram> Program;
  std::unique_ptr<PassAccounting> Accounts;
  CHECK(StartProgram({"C:\\Program Files\\Vexmor\\vexmor.exe", "a b",
                      "say \"hi\"", "end\\", ""},
                     Program, Accounts)
            .IsOk());
  // Read back by CommandLineToArgvW as given.
  CHECK(Fake.State.CommandLine ==
        L"\"C:\\Program Files\\Vexmor\\vexmor.exe\" \"a b\" "
        L"\"say \\\"hi\\\"\" end\\ \"\"");
  // Suspended until assigned; a new process group, so Ctrl+Break can be sent to its group alone.
  CHECK(Fake.State.CreateFlags ==
        (CREATE_SUSPENDED | CREATE_NEW_PROCESS_GROUP));
  CHECK_TEXT(Joined(Fake.State.Order),
             std::string("job\ncreate\nassign\nresume\n"));
  // A job that ends its processes when closed ends whatever vexmor leaves if vexmor-log itself
  // goes.
  CHECK(Fake.State.KillOnClose);
  // vexmor-log keeps no write end of its own, so the pipe ends when the program's processes close
  // theirs.
  CHECK(Fake.State.WriteEndClosed);
  // The program's output is read through the descriptor of the pipe's read end.
  CHECK(Program && Program->Output() == 9);
}

// When the job cannot take the process it is ended while still suspended and never resumed, and no
// program is handed back.
void AProgramNoJobCanHoldNeverRuns() {
  FakeRuns Fake;
  Fake.State.JobTakes = FALSE;
  std::unique_ptr<RunningProgram> Program;
  std::unique_ptr<PassAccounting> Accounts;
  const std::string Said =
      StartProgram({"vexmor.exe"}, Program, Accounts).Text();
  // The system's reason, here access denied, follows the prefix.
  CHECK(Said.rfind("cannot run vexmor.exe: not held by a job: ", 0) == 0);
  // No "resume": it never ran.
  CHECK_TEXT(Joined(Fake.State.Order),
             std::string("job\ncreate\nassign\nterminate process\n"));
  CHECK(!Program);
}

// Whatever ends the run, the job is ended last. A stop sends Ctrl+Break to the process group and
// gives the program its grace: gone within it, its own status is said; still there, the job ends
// it. Ended by itself, nothing is sent. Only a program that ended by itself with a status other
// than 0 counts as failed.
void WhateverEndsTheRunTheJobEndsWhatIsLeft() {
  struct Case {
    // How the run was asked to end; None when the program ended by itself.
    ProgramStop Stop;
    // The waits before it ends; -1: it never ends unless the job ends it.
    int EndsAfterWaits;
    // The program's own exit status, used when it ends before the job is ended.
    DWORD ExitCode;
    // The calls expected from the stop on, one word a line.
    const char *Order;
    // The text Reap is expected to give.
    const char *Said;
    bool Failed; ///< vexmor's own failure, not the stop's
  };
  const Case Cases[] = {
      // Stopped, and gone within the grace: its own status, the stop's.
      {ProgramStop::Terminate, 3, 0xC000013A, "ctrl-break\nterminate\n",
       "vexmor exited with status 0xC000013A", false},
      // Stopped, and still there after the grace: the job ends it.
      {ProgramStop::CtrlC, -1, 0, "ctrl-break\nterminate\n",
       "vexmor was ended with its job", false},
      // Ended by itself: nothing is sent; what it left is ended at once.
      {ProgramStop::None, 0, 3, "terminate\n", "vexmor exited with status 3",
       true},
      // Ended by itself by a crash: an NTSTATUS, its failure.
      {ProgramStop::None, 0, 0xC0000005, "terminate\n",
       "vexmor exited with status 0xC0000005", true},
      // Ended by itself with 0 (a wrapper, a replay): no failure.
      {ProgramStop::None, 0, 0, "terminate\n", "vexmor exited with status 0",
       false},
  };
  for (const Case &One : Cases) {
    FakeRuns Fake;
    std::unique_ptr<RunningProgram> Program;
    std::unique_ptr<PassAccounting> Accounts;
    CHECK(StartProgram({"vexmor.exe"}, Program, Accounts).IsOk());
    // Only the stop's calls are compared, not the start's.
    Fake.State.Order.clear();
    Fake.State.EndsAfterWaits = One.EndsAfterWaits;
    Fake.State.ExitCode = One.ExitCode;
    // 2000 is the grace; the last two arguments are null.
    const ProgramEnd Said = Program->Reap(One.Stop, 2000, nullptr, nullptr);
    CHECK_TEXT(Said.Text, std::string(One.Said));
    CHECK(Said.Failed == One.Failed);
    CHECK_TEXT(Joined(Fake.State.Order), std::string(One.Order));
  }
}

// The accounts of a pass, over a fake list of processes.
struct FakeThread {
  // The thread's id, matched against GetCurrentThreadId for vexmor-log's own thread.
  DWORD Id;
  // The thread's context switches, laid out where the list keeps them.
  ULONG Switches;
};
struct FakeProcess {
  // The process id, laid into UniqueProcessId.
  DWORD Id;
  // The parent's id, laid into InheritedFromUniqueProcessId; FindWriter follows these links.
  DWORD Parent;
  // The creation time; a child made before the process that started it is not its child.
  LONGLONG Created;
  LONGLONG OnCpu; ///< 100 ns, user and kernel together
  std::vector<FakeThread> Threads;
};
// All the fake process calls share it, reached through Listed; one lives inside each
// FakeProcesses.
struct Processes {
  // The processes, written by ListBytes in this order.
  std::vector<FakeProcess> List;
  /// Bytes the list needs beyond its entries (the names' room).
  std::size_t Pad = 0;
  /// Spoils the list's bytes and the count the call says it wrote.
  void (*Spoil)(std::string &Bytes, std::size_t &Written) = nullptr;
  // Returned by QuerySystemInformation in place of the list when it is not 0.
  NTSTATUS Failure = 0; ///< the call's status when not 0
  // The calls made, so a case can see whether the buffer had to grow.
  int Queries = 0;
  // The access the last OpenProcess asked for.
  DWORD OpenedWith = 0;
  // When false, QueryProcessCycleTime fails with ERROR_CALL_NOT_IMPLEMENTED.
  bool CycleTime = true;
  // The cycle time QueryProcessCycleTime reports for process 500.
  ULONG64 Cycles = 1'000'000'000;
  // The process's affinity mask; the system's is 0b1111, four CPUs.
  DWORD_PTR Mask = 0b11;
  // When true, a wait on the process finds it ended.
  bool Ended = false;
  // Set by the failing cycle-time call and read back through GetLastError.
  DWORD LastError = 0;
};
// Set by FakeProcesses; the process fakes dereference it without a check.
Processes *Listed = nullptr;
// Reported as the current thread, so vexmor-log's own thread is found in process 300's list.
constexpr DWORD OwnThread = 77;
// Only process 500 can be opened; every other id gets a null handle.
const auto MeasuredHandle = reinterpret_cast<HANDLE>(0x900);

// The list keeps process and thread ids in HANDLE-typed fields, so they are cast as Windows writes
// them.
HANDLE IdHandle(DWORD Id) {
  // NOLINTNEXTLINE(performance-no-int-to-ptr): the list's own type
  return reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(Id));
}
// Appends the value's raw bytes, as the system writes its structures.
template <typename T> void Append(std::string &Bytes, const T &Value) {
  Bytes.append(reinterpret_cast<const char *>(&Value), sizeof Value);
}
/// The list as Windows lays it out: each process, its threads, then its
/// name's room; user and kernel time split so both must be read.
std::string ListBytes(const std::vector<FakeProcess> &List) {
  // Each entry ends with 8 zero bytes of room for a name, counted in NextEntryOffset, so the code
  // under test must follow that offset and not assume entries are packed.
  constexpr std::size_t NameRoom = 8;
  std::string Bytes;
  for (std::size_t At = 0; At < List.size(); ++At) {
    const FakeProcess &One = List[At];
    SYSTEM_PROCESS_INFORMATION Process{};
    Process.NumberOfThreads = static_cast<ULONG>(One.Threads.size());
    // The offset to the next entry covers the process, its threads and the room: for two threads,
    // sizeof SYSTEM_PROCESS_INFORMATION + 2 × sizeof SYSTEM_THREAD_INFORMATION + 8. The last
    // entry's 0 ends the list.
    Process.NextEntryOffset =
        At + 1 == List.size()
            ? 0
            : static_cast<ULONG>(sizeof Process +
                                 One.Threads.size() *
                                     sizeof(SYSTEM_THREAD_INFORMATION) +
                                 NameRoom);
    Process.CreateTime.QuadPart = One.Created;
    // Integer arithmetic: 1,000,000 gives 750,000 user and 250,000 kernel, 40,000 gives 30,000 and
    // 10,000; kernel takes the rest, so the two always add up to OnCpu.
    Process.UserTime.QuadPart = One.OnCpu / 4 * 3;
    Process.KernelTime.QuadPart = One.OnCpu - One.OnCpu / 4 * 3;
    Process.UniqueProcessId = IdHandle(One.Id);
    Process.InheritedFromUniqueProcessId = IdHandle(One.Parent);
    Append(Bytes, Process);
    for (const FakeThread &Thread : One.Threads) {
      SYSTEM_THREAD_INFORMATION Entry{};
      Entry.ClientId.UniqueThread = IdHandle(Thread.Id);
      Entry.Reserved3 = Thread.Switches; // ContextSwitches
      Append(Bytes, Entry);
    }
    Bytes.append(NameRoom, '\0');
  }
  return Bytes;
}
// Counts each query, answers only SystemProcessInformation, and fails with Failure when set.
// Needed is the written size (after Spoil) plus Pad; a buffer smaller than the bytes plus Pad gets
// a length mismatch, and a large enough one gets the bytes without the pad.
NTSTATUS NTAPI FakeQuerySystem(SYSTEM_INFORMATION_CLASS Class, PVOID Buffer,
                               ULONG Size, PULONG Needed) {
  ++Listed->Queries;
  if (Class != SystemProcessInformation)
    return static_cast<NTSTATUS>(0xC0000003L); // STATUS_INVALID_INFO_CLASS
  if (Listed->Failure != 0)
    return Listed->Failure;
  std::string Bytes = ListBytes(Listed->List);
  std::size_t Written = Bytes.size();
  if (Listed->Spoil)
    Listed->Spoil(Bytes, Written);
  *Needed = static_cast<ULONG>(Written + Listed->Pad);
  if (Size < Bytes.size() + Listed->Pad)
    return static_cast<NTSTATUS>(0xC0000004L); // STATUS_INFO_LENGTH_MISMATCH
  std::memcpy(Buffer, Bytes.data(), Bytes.size());
  return 0;
}
// Records the access asked for; only id 500 opens.
HANDLE WINAPI FakeOpenProcess(DWORD Access, BOOL, DWORD Id) {
  Listed->OpenedWith = Access;
  return Id == 500 ? MeasuredHandle : nullptr;
}
// Fails unless cycle time is on and the handle is process 500's.
BOOL WINAPI FakeCycleTime(HANDLE Process, PULONG64 Cycles) {
  if (!Listed->CycleTime || Process != MeasuredHandle) {
    Listed->LastError = ERROR_CALL_NOT_IMPLEMENTED;
    return FALSE;
  }
  *Cycles = Listed->Cycles;
  return TRUE;
}
// The process's mask from the case, and four CPUs on the system: 0b100 is CPU 2 alone, 0b101 two
// CPUs, 0b1 CPU 0 alone.
BOOL WINAPI FakeAffinity(HANDLE, PDWORD_PTR Mask, PDWORD_PTR OnSystem) {
  *Mask = Listed->Mask;
  *OnSystem = 0b1111;
  return TRUE;
}
// Always the thread that Measured gives process 300.
DWORD WINAPI FakeThreadId() { return OwnThread; }
// The process has ended once the case says so; until then every wait times out.
DWORD WINAPI ListedWait(HANDLE, DWORD) {
  return Listed->Ended ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
}
// Every close succeeds; handles here are not tracked.
BOOL WINAPI ListedClose(HANDLE) { return TRUE; }
// Only the cycle-time call sets an error here.
DWORD WINAPI ListedLastError() { return Listed->LastError; }

/// A fake list of processes in the table for one case; with a fake run
/// (FakeRuns) the run's own calls stay its.
class FakeProcesses {
public:
  // With WithRun, the wait, close and last-error calls stay FakeRuns': it must then be built after
  // the FakeRuns, and its destructor restores the real table before FakeRuns' does the same.
  explicit FakeProcesses(bool WithRun = false) {
    Listed = &State;
    SystemCalls &Calls = System();
    Calls.QuerySystemInformation = FakeQuerySystem;
    Calls.OpenProcess = FakeOpenProcess;
    Calls.QueryProcessCycleTime = FakeCycleTime;
    Calls.GetProcessAffinityMask = FakeAffinity;
    Calls.GetCurrentThreadId = FakeThreadId;
    if (WithRun)
      return;
    Calls.WaitForSingleObject = ListedWait;
    Calls.CloseHandle = ListedClose;
    Calls.GetLastError = ListedLastError;
  }
  // Restores the whole real table, the run's calls too when built with a run.
  ~FakeProcesses() {
    System() = RealSystem();
    Listed = nullptr;
  }
  FakeProcesses(const FakeProcesses &) = delete;
  FakeProcesses &operator=(const FakeProcesses &) = delete;
  Processes State;
};

/// vexmor (500, two threads) and vexmor-log (300, its thread OwnThread).
std::vector<FakeProcess> Measured(ULONG OwnSwitches) {
  // Process 300 (vexmor-log, parent 1, made at 5, 40,000 of time, its own thread) and process 500
  // (vexmor, its child, made at 10, 1,000,000 of time, threads with 10 and 20 switches, 30 in
  // all).
  return {{300, 1, 5, 40'000, {{OwnThread, OwnSwitches}}},
          {500, 300, 10, 1'000'000, {{501, 10}, {502, 20}}}};
}

/// A case's name and what was seen, for a failed check.
std::string Seen(const char *What, const std::string &Value) {
  // Joins the case's name and the value seen for the printed line.
  std::string Out(What);
  Out += ": ";
  Out += Value;
  return Out;
}

// Figures computed from 100 ns and tick counts must agree to a nanosecond.
bool Near(double Value, double Expected) {
  return std::fabs(Value - Expected) < 1e-9;
}

// A reading at each block's end gives one account of the passes it ended. Between the readings,
// 300,000,000 cycles at 3000 MHz are 0.1 s, and user and kernel time moved 1,250,000 × 100 ns =
// 0.125 s; passes 2 and 3 took 0.05 + 0.07 = 0.12 s, so the rest is 0.02 or 0. The cycle time is
// 0.1 / 0.125 = 80.0 % of the other figure. The threads' switches moved 3 + 7 = 10.
void AnAccountCoversThePassesOfABlock() {
  struct Case {
    const char *What;
    bool CycleTime;
    // vexmor-log's own thread's count; at 0 the case expects switches as not counted, even though
    // vexmor's threads moved.
    ULONG OwnSwitches; ///< 0: no thread's count moves
    DWORD_PTR Mask;
    double OnCpu;
    // The one CPU the mask allows, or -1 when it allows more than one.
    int PinnedCpu;
    const char *Source;
  };
  const Case Cases[] = {
      // 3e8 ticks at 3000 MHz; the user and kernel time moved 0.125 s.
      {"cycle time", true, 3, 0b100, 0.1, 2,
       "time on a CPU: the process's cycle time (QueryProcessCycleTime), in "
       "counter ticks"},
      {"no cycle time", false, 3, 0b101, 0.125, -1,
       "time on a CPU: the process's user and kernel time "
       "(NtQuerySystemInformation), in 100 ns moving at the clock interrupt"},
      {"no switches counted", true, 0, 0b1, 0.1, 0,
       "time on a CPU: the process's cycle time (QueryProcessCycleTime), in "
       "counter ticks"},
  };
  for (const Case &One : Cases) {
    // A new list for each case, restored at the end of each round.
    FakeProcesses Fake;
    Fake.State.List = Measured(One.OwnSwitches);
    Fake.State.CycleTime = One.CycleTime;
    Fake.State.Mask = One.Mask;
    WindowsAccounts Accounts;
    // The empty text is no reason: a writer was found.
    Accounts.Start(500, "");
    // The process must be opened with limited query rights, enough for its figures.
    Check(Fake.State.OpenedWith & PROCESS_QUERY_LIMITED_INFORMATION,
          "opened for its figures", __LINE__, One.What);
    Accounts.Arrived(1); // a block that ends pass 1's line
    // More cycles since the first reading: 300,000,000 ticks at 3000 MHz, 0.1 s.
    Fake.State.Cycles += 300'000'000;
    // 1,250,000 × 100 ns: 0.125 s more of user and kernel time.
    Fake.State.List[1].OnCpu += 1'250'000;
    // From 10 and 20 to 13 and 27 switches: 10 more.
    Fake.State.List[1].Threads = {{501, 13}, {502, 27}};
    Accounts.Arrived(3);
    // Passes 1 and 2 get no account: pass 1 ended the first block, and pass 2's account waits for
    // pass 3, the end of its block.
    const bool Covered = !Accounts.Next({1, 0.03, true, 3000}) &&
                         !Accounts.Next({2, 0.05, true, 3000});
    const std::optional<PassAccount> Got = Accounts.Next({3, 0.07, true, 3000});
    Check(Covered && Got && Got->Passes == 2, "one account of passes 2 and 3",
          __LINE__, One.What);
    if (!Got)
      continue;
    // Time on a CPU is the figure the source gives; the rest of the block's 0.12 s is off it.
    Check(Near(Got->OnCpu, One.OnCpu) && Near(Got->Other, 0.12 - One.OnCpu),
          "on a CPU, and the rest off it", __LINE__,
          Seen(One.What, std::to_string(Got->OnCpu)));
    // Windows tells switches only where vexmor-log's own thread's count moves, and never waiting,
    // steal or migrations.
    Check(Got->Told.Switches == (One.OwnSwitches > 0) &&
              Got->Switches() == (One.OwnSwitches > 0 ? 10U : 0U) &&
              !Got->Told.Waiting && !Got->Told.Stolen && !Got->Told.Migrations,
          "the parts Windows tells", __LINE__, One.What);
    Check(Got->PinnedCpu == One.PinnedCpu, "the one CPU allowed", __LINE__,
          One.What);
    // Three lines: where time on a CPU comes from, how the cycle time compares, and where switches
    // come from.
    const std::vector<std::string> Sources = Accounts.Sources();
    CHECK_TEXT(Sources.at(0), std::string(One.Source));
    const std::string Compared = One.CycleTime
                                     ? "the cycle time over the accounts is "
                                       "80.0 % of the user and kernel time"
                                     : "no cycle time: QueryProcessCycleTime: ";
    Check(Sources.at(1).rfind(Compared, 0) == 0, "the second source", __LINE__,
          Sources.at(1));
    CHECK_TEXT(Sources.at(2),
               std::string(One.OwnSwitches > 0 ? "switches: the sum of its "
                                                 "threads' counts "
                                                 "(NtQuerySystemInformation), "
                                                 "not told apart"
                                               : "switches: not counted here "
                                                 "(the threads' counts stay "
                                                 "0)"));
    // An account was made, so there is no reason for none.
    CHECK(Accounts.WhyNoAccount().empty());
  }
}

// A list longer than the first buffer takes two queries; the next Take keeps the larger buffer and
// needs one.
void TheListOfProcessesGrowsItsBufferAndKeepsIt() {
  FakeProcesses Fake;
  Fake.State.List = Measured(3);
  Fake.State.Pad = 300'000; // past the first buffer's room
  ProcessSnapshot Snapshot;
  CHECK(Snapshot.Take());
  // The first query was too small; the second, with the size Needed gave, fit.
  CHECK(Fake.State.Queries == 2);
  const ProcessFigures *Vexmor = Snapshot.Find(500);
  // Process 500's figures as ListBytes laid them out: parent 300, made at 10, 1,000,000 of time
  // (user and kernel added back), 30 switches over its two threads.
  CHECK(Vexmor && Vexmor->Parent == 300 && Vexmor->Created == 10 &&
        Vexmor->OnCpu == 1'000'000 && Vexmor->Switches == 30);
  // vexmor-log's own thread's 3 switches are found by its id.
  CHECK(Snapshot.ThreadSwitches(OwnThread) == 3U);
  Fake.State.Queries = 0;
  CHECK(Snapshot.Take());
  // The buffer kept from before is large enough at once.
  CHECK(Fake.State.Queries == 1);
}

// A list whose offsets, counts or length do not fit what was written is refused as a whole, and
// nothing in it, such as a process past the end, is found.
void AListNotAsWindowsWritesItIsRefused() {
  constexpr std::size_t Next =
      offsetof(SYSTEM_PROCESS_INFORMATION, NextEntryOffset);
  constexpr std::size_t Count =
      offsetof(SYSTEM_PROCESS_INFORMATION, NumberOfThreads);
  // Overwrites one 32-bit field of the list's bytes in place.
  static const auto Set = [](std::string &Bytes, std::size_t At, ULONG Value) {
    std::memcpy(Bytes.data() + At, &Value, sizeof Value);
  };
  struct Case {
    const char *What;
    void (*Spoil)(std::string &, std::size_t &);
    NTSTATUS Failure;
    const char *Why;
  };
  const char *const Malformed =
      "the system's list of processes is not as Windows writes it";
  const Case Cases[] = {
      {"the last entry points past what was written: a process beyond it",
       [](std::string &Bytes, std::size_t &Written) {
         // The last entry's offset: the whole size less that of a list holding process 500 alone,
         // which is laid out the same.
         const std::size_t Last =
             Bytes.size() - ListBytes({Measured(3)[1]}).size();
         // The last entry now points to a process appended after it, beyond the size the call says
         // it wrote.
         Set(Bytes, Last + Next, static_cast<ULONG>(Bytes.size() - Last));
         // Written was taken before this append, so process 600 lies outside what the call
         // reports.
         Bytes += ListBytes({{600, 1, 1, 7, {}}});
         (void)Written;
       },
       0, Malformed},
      {"more threads than were written",
       [](std::string &Bytes, std::size_t &) { Set(Bytes, Count, 1000); }, 0,
       Malformed},
      {"an entry that overlaps itself",
       [](std::string &Bytes, std::size_t &) { Set(Bytes, Next, 8); }, 0,
       Malformed},
      {"less than one entry",
       [](std::string &, std::size_t &Written) { Written = 16; }, 0, Malformed},
      {"the call fails", nullptr, static_cast<NTSTATUS>(0xC0000022L),
       "the system's list of processes cannot be read: "},
  };
  for (const Case &One : Cases) {
    FakeProcesses Fake;
    Fake.State.List = Measured(3);
    Fake.State.Spoil = One.Spoil;
    Fake.State.Failure = One.Failure;
    ProcessSnapshot Snapshot;
    // Take fails, the reason begins as expected, and process 600 is never found.
    Check(!Snapshot.Take() && Snapshot.Why().rfind(One.Why, 0) == 0 &&
              !Snapshot.Find(600),
          "refused", __LINE__, Seen(One.What, Snapshot.Why()));
  }
}

// An account ends once the measured process ends (gone from the list or its handle signalled) or
// its cycle time cannot be read; the first reason is kept even when later readings fail otherwise.
void AnAccountEndsWithTheProcessAndSaysWhyOnce() {
  struct Case {
    const char *What;
    void (*Ends)(Processes &);
    const char *Why;
  };
  // The reason for the first two cases, with process 500's id.
  const char *const Ended = "the process that wrote vexmor's lines (500) has "
                            "ended";
  const Case Cases[] = {
      {"gone from the list", [](Processes &State) { State.List.pop_back(); },
       Ended},
      {"its handle signalled", [](Processes &State) { State.Ended = true; },
       Ended},
      {"its cycle time unread",
       [](Processes &State) { State.CycleTime = false; },
       "the cycle time of process 500 cannot be read: "},
  };
  for (const Case &One : Cases) {
    FakeProcesses Fake;
    Fake.State.List = Measured(3);
    WindowsAccounts Accounts;
    Accounts.Start(500, "");
    Accounts.Arrived(1);
    // The end comes between the block readings.
    One.Ends(Fake.State);
    Accounts.Arrived(3);
    // Neither pass of the block gets an account.
    Check(!Accounts.Next({2, 0.05, true, 3000}) &&
              !Accounts.Next({3, 0.07, true, 3000}),
          "no account", __LINE__, One.What);
    const std::string First = Accounts.WhyNoAccount();
    // A later reading fails too, for another reason.
    Fake.State.Failure = static_cast<NTSTATUS>(0xC0000022L);
    Accounts.Arrived(5);
    // The reason said is still the first one.
    Check(First.rfind(One.Why, 0) == 0 && Accounts.WhyNoAccount() == First,
          "the first reason, kept", __LINE__,
          Seen(One.What, Accounts.WhyNoAccount()));
  }
  WindowsAccounts None; // no writer found
  None.Start(-1, "no writer");
  CHECK_TEXT(None.WhyNoAccount(), std::string("no writer"));
  // With no writer, no pass is accounted for and no sources are listed.
  CHECK(!None.Next({1, 0.03, true, 3000}) && None.Sources().empty());
}

// The writer is the busiest process among the started program (4242) and its descendants. Under
// cmd /c: 700 (10), 701 (5000) and the console host 702 (300) are its family, so 701 wins; 703
// names 4242 as parent but was made at 50, before 4242 at 100, so it is an earlier owner's child
// and is left out; 704 is another program's. When 4242 is gone, no writer is found.
void TheWriterIsTheBusiestOfTheProgramsFamily() {
  struct Case {
    const char *What;
    std::vector<FakeProcess> List;
    // The process expected as the writer, or -1 when there is none.
    pid_t Writer;
    // The reason given with the writer, empty when one was found.
    const char *Why;
  };
  const Case Cases[] = {
      {"vexmor under cmd /c, beside a console's host",
       {{4242, 300, 100, 20, {}},    // cmd /c, started
        {700, 4242, 101, 10, {}},    // cmd /c, its child
        {701, 700, 102, 5000, {}},   // vexmor.exe
        {702, 4242, 101, 300, {}},   // conhost.exe
        {703, 4242, 50, 90'000, {}}, // an id's earlier owner's child
        {704, 1, 103, 80'000, {}}},  // another program
       701,
       ""},
      {"vexmor started itself, beside a console's host",
       {{702, 4242, 101, 300, {}}, {4242, 300, 100, 5000, {}}},
       4242,
       ""},
      {"the program gone",
       {{702, 4242, 101, 300, {}}},
       -1,
       "the program vexmor-log started (4242) has ended"},
  };
  for (const Case &One : Cases) {
    // The run's fakes first, so the processes' fakes, built with the run, keep its wait and close
    // calls.
    FakeRuns Started;
    FakeProcesses Fake(true);
    Fake.State.List = One.List;
    std::unique_ptr<RunningProgram> Program;
    std::unique_ptr<PassAccounting> Accounts;
    CHECK(StartProgram({"cmd", "/c", "vexmor.exe"}, Program, Accounts).IsOk());
    // On Windows the accounts made for a run are WindowsAccounts.
    CHECK(dynamic_cast<WindowsAccounts *>(Accounts.get()) != nullptr);
    // The writer is searched for from the process StartProgram created, 4242.
    const Writer Found = Program->FindWriter();
    Check(Found.Process == One.Writer && Found.Why == One.Why, "the writer",
          __LINE__,
          Seen(One.What, std::to_string(Found.Process) + " " + Found.Why));
  }
}

/// The console the live line is drawn on: whether it takes terminal
/// sequences when asked, keeps them asked, and its output code page.
struct Console {
  // What GetConsoleMode reports and SetConsoleMode changes; it starts without terminal sequences.
  DWORD Mode = ENABLE_PROCESSED_OUTPUT;
  bool Refuses = false; ///< SetConsoleMode fails, as before Windows 10
  bool Drops = false;   ///< it succeeds but leaves the flag unset
  // The output code page: UTF-8 lets the block glyphs through, code page 437 does not.
  UINT CodePage = CP_UTF8;
};
// Set for each case's round; the console fakes dereference it without a check.
Console *TheConsole = nullptr;

// Reports the mode as it stands, after any change.
BOOL WINAPI FakeGetConsoleMode(HANDLE, LPDWORD Mode) {
  *Mode = TheConsole->Mode;
  return TRUE;
}
// Logs the mode asked for through Now, so it needs a FakeWorld; Refuses fails only a request with
// terminal sequences, Drops succeeds but keeps the flag off.
BOOL WINAPI FakeSetConsoleMode(HANDLE, DWORD Mode) {
  Now->Calls.push_back("SetConsoleMode " + std::to_string(Mode));
  if (TheConsole->Refuses && (Mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING))
    return FALSE;
  TheConsole->Mode = TheConsole->Drops
                         ? Mode & ~DWORD{ENABLE_VIRTUAL_TERMINAL_PROCESSING}
                         : Mode;
  return TRUE;
}
// The code page the case's console shows.
UINT WINAPI FakeOutputCodePage() { return TheConsole->CodePage; }
// Window columns 0 to 79: 80 columns wide.
BOOL WINAPI FakeScreenInfo(HANDLE, PCONSOLE_SCREEN_BUFFER_INFO Out) {
  *Out = {};
  Out->srWindow.Right = 79; // 80 columns
  return TRUE;
}

// The live line uses terminal sequences only where the console kept the flag it asked for, and
// block glyphs only where the console's code page is UTF-8, whatever the locale chose: a UTF-8
// console gets blocks even with an ASCII locale, code page 437 gets none with a block locale. The
// mode is asked for once.
void TheLiveLineUsesWhatTheConsoleTook() {
  struct Case {
    const char *What;
    Console Given;
    Glyphs ByLocale;
    // Whether escape sequences, then block glyphs, appear in what was drawn.
    bool Sequences, Blocks;
  };
  const Case Cases[] = {
      {"a console that took the sequences, in UTF-8",
       {},
       Glyphs::Ascii,
       true,
       true},
      {"a console that refused them",
       {ENABLE_PROCESSED_OUTPUT, true, false, CP_UTF8},
       Glyphs::Blocks,
       false,
       true},
      {"a console that left them unset",
       {ENABLE_PROCESSED_OUTPUT, false, true, CP_UTF8},
       Glyphs::Blocks,
       false,
       true},
      // LANG may say UTF-8: the console shows code page 437.
      {"code page 437",
       {ENABLE_PROCESSED_OUTPUT, false, false, 437},
       Glyphs::Blocks,
       true,
       false},
  };
  for (const Case &One : Cases) {
    FakeWorld Fake;
    // A copy the fakes may change, so the case's own stays as written.
    Console Given = One.Given;
    TheConsole = &Given;
    SystemCalls &Calls = System();
    Calls.GetConsoleMode = FakeGetConsoleMode;
    Calls.SetConsoleMode = FakeSetConsoleMode;
    Calls.GetConsoleOutputCP = FakeOutputCodePage;
    Calls.GetConsoleScreenBufferInfo = FakeScreenInfo;
    // NOLINTNEXTLINE(performance-no-int-to-ptr)
    Fake.State.Open[reinterpret_cast<HANDLE>(2)] = L"CONOUT$";
    // A character device, so it is written in place.
    Fake.State.At[L"CONOUT$"] = Entry{FILE_TYPE_CHAR, 0, 0, ""};
    {
      // In its own scope, so the line and the record are gone, and anything written at their end
      // is in Drawn, before the bytes are read.
      LiveLine Live(2, 6, One.ByLocale);
      // A record made with the same 6 as the line.
      RunRecord Record(6);
      // The figure 3, read with '.' as its decimal point.
      const Figure Three = *ReadFigure("3", '.');
      // 0.08 s a pass at 2500 MHz: three seconds of the sparkline.
      for (int Pass = 0; Pass < 30; ++Pass)
        Check(Live.Pass(Record.Add(Three, Three, 2500)).IsOk(), "a pass",
              __LINE__, One.What);
      // Ending the line must succeed in every case.
      Check(Live.End(RunEnd()).IsOk(), "the end", __LINE__, One.What);
    }
    // Everything written to the console, in order.
    const std::string &Drawn = Fake.State.At[L"CONOUT$"].Bytes;
    // Each drawing starts at the line's start, with an erase of the line first where sequences are
    // used.
    Check(Drawn.rfind("\rpass ", 0) == 0 ||
              Drawn.rfind("\r\x1b[2Kpass ", 0) == 0,
          "the line drawn", __LINE__, Drawn);
    // Sequences appear exactly when the console took them.
    Check((Drawn.find('\x1b') != std::string::npos) == One.Sequences,
          "terminal sequences where the console took them", __LINE__,
          std::string(One.What) + ": " + Drawn);
    // Block glyphs' bytes appear exactly when the console shows UTF-8, and the scale from 0 to 3.0
    // is drawn in every case.
    Check((Drawn.find("\xE2\x96") != std::string::npos) == One.Blocks &&
              (Drawn.find("  0..3.0 ") != std::string::npos),
          "the sparkline's glyphs by the code page", __LINE__,
          std::string(One.What) + ": " + Drawn);
    // Only one call, SetConsoleMode, reaches the console's fakes that log: the mode is not asked
    // again nor set back at the end.
    Check(Fake.State.Calls.size() == 1 &&
              Fake.State.Calls[0].rfind("SetConsoleMode ", 0) == 0,
          "the mode asked for once", __LINE__, Joined(Fake.State.Calls));
    // Cleared so a later call to the console fakes cannot reach this round's console.
    TheConsole = nullptr;
  }
}

} // namespace

// Each case puts the real table back when it ends, so the cases run in this order one after
// another; the globals they share, such as Waits, are cleared by each case that reads them.
int main() {
  ANewFileIsMadeBesideAndMovedOverTheName();
  AReparsePointAtTheNameIsRefusedBeforeAndAtTheMove();
  DevicesAndPipesAreWrittenInPlace();
  AFolderNoFileCanBeMadeInIsRefusedBeforeTheRun();
  AWriteThatFailsPartWayIsCutBack();
  NamesReachTheSystemAsUtf16();
  OnlyWhatAKilledRunLeftIsRemoved();
  AMoveAReaderDeniesIsTriedAgainForAWhile();
  AReadOnlyTargetIsRefusedBeforeTheRunAndNotWaitedFor();
  UnderWineTheNextRunRemovesOnlyWhatNoOneHolds();
  UnderWineAReaderOfTheTargetIsWaitedForAWhile();
  TheClocksAreExact();
  APipesEndIsTheInputsEnd();
  TheProgramStartsInAJobBeforeItRuns();
  AProgramNoJobCanHoldNeverRuns();
  WhateverEndsTheRunTheJobEndsWhatIsLeft();
  AnAccountCoversThePassesOfABlock();
  TheListOfProcessesGrowsItsBufferAndKeepsIt();
  AListNotAsWindowsWritesItIsRefused();
  AnAccountEndsWithTheProcessAndSaysWhyOnce();
  TheWriterIsTheBusiestOfTheProgramsFamily();
  TheLiveLineUsesWhatTheConsoleTook();
  // One line of summary after every case has run, its failed checks already printed.
  std::printf("%s: %d failed checks\n", Failures ? "FAILED" : "passed",
              Failures);
  return Failures ? 1 : 0;
}
