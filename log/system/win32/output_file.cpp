//===- log/system/win32/output_file.cpp - Output files, written safely ----===//
//
// Windows's side: a name is looked at without following a reparse point
// (FILE_FLAG_OPEN_REPARSE_POINT), a new file is made with CREATE_NEW,
// which a link planted at its name fails, and it is moved over the target
// with MoveFileExW (MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
// once its data are flushed, again for a while when another program's
// handle denies it. A new file a killed run left is one no handle holds: an
// exclusive open of it succeeds, where a live writer's open handle makes it
// fail; it is removed through that handle when this user owns it. A name
// is UTF-8 here and UTF-16 to Windows.
//
//===----------------------------------------------------------------------===//

#include "log/system/output_file.h"

#include "log/system/win32/system_calls.h"

#include <fcntl.h>
#include <string>
#include <utility>
#include <vector>

namespace vexmor::log {
namespace {

/// Every other opener may read, write and rename: a reader of the file
/// (windows_exporter) does not block it, nor it the move over it.
constexpr DWORD ShareAll =
    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

bool IsSeparator(char C) { return C == '/' || C == '\\' || C == ':'; }

/// The folder a name with Prefix stands in: "." for none, a root ("C:\",
/// "\") or a drive's current folder ("C:.") as it is, else Prefix without
/// its last separator.
std::string FolderOf(const std::string &Prefix) {
  if (Prefix.empty())
    return ".";
  if (Prefix.back() == ':')
    return Prefix + ".";
  const bool Root =
      Prefix.size() == 1 || (Prefix.size() == 3 && Prefix[1] == ':');
  return Root ? Prefix : Prefix.substr(0, Prefix.size() - 1);
}

/// What is at a name, not followed: opened for its attributes alone.
struct Looked {
  bool Exists = false;
  DWORD Error = 0;       ///< why it could not be opened, when not there
  DWORD Type = 0;        ///< GetFileType's
  DWORD Attributes = 0;  ///< a file on a disk's
  FileIdentity Identity; ///< a file on a disk's
};

Looked LookAt(const std::string &Path) {
  Looked Out;
  HANDLE File = System().CreateFile(
      WideOf(Path).c_str(), FILE_READ_ATTRIBUTES, ShareAll, nullptr,
      OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS,
      nullptr);
  if (File == INVALID_HANDLE_VALUE) {
    Out.Error = System().GetLastError();
    return Out;
  }
  Out.Exists = true;
  Out.Type = System().GetFileType(File);
  BY_HANDLE_FILE_INFORMATION Info{};
  if (Out.Type == FILE_TYPE_DISK &&
      System().GetFileInformationByHandle(File, &Info)) {
    Out.Attributes = Info.dwFileAttributes;
    Out.Identity = {true, Info.dwVolumeSerialNumber,
                    (static_cast<std::uint64_t>(Info.nFileIndexHigh) << 32) |
                        Info.nFileIndexLow};
  }
  System().CloseHandle(File);
  return Out;
}

bool IsDirect(const Looked &At) {
  return At.Type == FILE_TYPE_CHAR || At.Type == FILE_TYPE_PIPE;
}

bool IsFolder(const Looked &At) {
  return (At.Attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool IsReparsePoint(const Looked &At) {
  return (At.Attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

bool IsReadOnly(const Looked &At) {
  return (At.Attributes & FILE_ATTRIBUTE_READONLY) != 0;
}

/// Windows's own move refuses to replace a read-only file (Access denied).
constexpr std::string_view ReadOnlyWhy =
    "is read-only, and Windows replaces no read-only file (clear its "
    "read-only attribute: attrib -r)";

/// Whether a move failed for a handle another program holds on the target
/// (opened without FILE_SHARE_DELETE, as a reader may), which it may soon
/// close.
bool HeldByAnother(DWORD Error) {
  return Error == ERROR_ACCESS_DENIED || Error == ERROR_SHARING_VIOLATION;
}

bool NothingThere(DWORD Error) {
  return Error == ERROR_FILE_NOT_FOUND || Error == ERROR_PATH_NOT_FOUND;
}

/// A new file's name in the target's folder, ".NAME.XXXXXXXX".
bool NewName(const OutputTarget &Target, std::string &Out) {
  unsigned char Random[NewNameRandomBytes];
  if (System().GenRandom(Random, sizeof Random) != 0)
    return false;
  Out = NewFileName(Target, Random);
  return true;
}

/// Creates a new file at a new name; its handle, or INVALID_HANDLE_VALUE
/// with Error set. With DeleteOnClose, a trial that leaves nothing.
HANDLE CreateNew(const OutputTarget &Target, std::string &Made, DWORD &Error,
                 bool DeleteOnClose = false) {
  Error = ERROR_FILE_EXISTS;
  for (int Attempt = 0; Attempt < NewNameAttempts && Error == ERROR_FILE_EXISTS;
       ++Attempt) {
    if (!NewName(Target, Made)) {
      Error = System().GetLastError();
      return INVALID_HANDLE_VALUE;
    }
    HANDLE File = System().CreateFile(
        WideOf(Made).c_str(), GENERIC_WRITE, ShareAll, nullptr, CREATE_NEW,
        FILE_ATTRIBUTE_NORMAL | (DeleteOnClose ? FILE_FLAG_DELETE_ON_CLOSE : 0),
        nullptr);
    if (File != INVALID_HANDLE_VALUE)
      return File;
    Error = System().GetLastError();
  }
  return INVALID_HANDLE_VALUE;
}

/// What is at the name: refused, or Out's kind and identity.
Status CheckName(std::string_view Option, const std::string &Path,
                 const Looked &At, OutputTarget &Out) {
  if (!At.Exists) {
    if (NothingThere(At.Error))
      return Status::Ok();
    return RefusedTarget(Option, Path, "", static_cast<int>(At.Error));
  }
  Out.File = At.Identity;
  if (IsFolder(At))
    return RefusedTarget(Option, Path, "is a folder, not a file");
  if (IsReparsePoint(At))
    return RefusedTarget(Option, Path,
                         "is a symbolic link or a junction (a reparse "
                         "point), which vexmor-log does not write through");
  if (IsDirect(At))
    Out.Kind = TargetKind::Direct;
  else if (IsReadOnly(At))
    return RefusedTarget(Option, Path, ReadOnlyWhy);
  return Status::Ok();
}

/// The folder is there, is a folder, and a file can be made in it: one is
/// made and is gone when closed.
Status CheckFolder(std::string_view Option, const std::string &Path,
                   OutputTarget &Out) {
  const std::string Folder = FolderOf(Out.Prefix);
  const Looked At = LookAt(Folder);
  if (!At.Exists && NothingThere(At.Error))
    return RefusedTarget(Option, Path,
                         "the folder " + Folder + " does not exist");
  if (!At.Exists)
    return RefusedTarget(Option, Path, "the folder " + Folder,
                         static_cast<int>(At.Error));
  if (!IsFolder(At))
    return RefusedTarget(Option, Path, Folder + " is not a folder");
  Out.Folder = At.Identity;
  std::string Trial;
  DWORD Error = 0;
  HANDLE File = CreateNew(Out, Trial, Error, true);
  if (File == INVALID_HANDLE_VALUE)
    return RefusedTarget(Option, Path, "cannot write in the folder " + Folder,
                         static_cast<int>(Error));
  System().CloseHandle(File);
  return Status::Ok();
}

/// Cuts the file at Handle back to Length bytes and writes on from there;
/// 0, or the system's error.
int CutBack(HANDLE Handle, std::int64_t Length) {
  LARGE_INTEGER At{};
  At.QuadPart = Length;
  if (!System().SetFilePointerEx(Handle, At, nullptr, FILE_BEGIN) ||
      !System().SetEndOfFile(Handle))
    return static_cast<int>(System().GetLastError());
  return 0;
}

/// Moves From over To, again every MoveStepMilliseconds for
/// MoveWaitMilliseconds while another program's handle denies it; 0, or
/// the last error.
DWORD MoveOver(const std::wstring &From, const std::wstring &To) {
  for (unsigned Waited = 0;; Waited += MoveStepMilliseconds) {
    if (System().MoveFileEx(From.c_str(), To.c_str(),
                            MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
      return 0;
    const DWORD Error = System().GetLastError();
    if (!HeldByAnother(Error) || Waited >= MoveWaitMilliseconds)
      return Error;
    System().Sleep(MoveStepMilliseconds);
  }
}

/// The SID of Class (TokenUser or TokenOwner) of this process's token
/// into Buffer; null when it cannot be read.
PSID TokenSid(
    HANDLE Token, TOKEN_INFORMATION_CLASS Class,
    unsigned char (&Buffer)[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE]) {
  DWORD Size = 0;
  if (!System().GetTokenInformation(Token, Class, Buffer, sizeof Buffer, &Size))
    return nullptr;
  return Class == TokenUser ? reinterpret_cast<TOKEN_USER *>(Buffer)->User.Sid
                            : reinterpret_cast<TOKEN_OWNER *>(Buffer)->Owner;
}

/// Whether the file open on File is this user's: its owner is the token's
/// user, or the owner the token gives the files it makes (the
/// Administrators of an elevated run). Another user's is left.
bool OwnedHere(HANDLE File) {
  PSID Owner = nullptr;
  PSECURITY_DESCRIPTOR Descriptor = nullptr;
  if (System().GetSecurityInfo(File, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION,
                               &Owner, nullptr, nullptr, nullptr,
                               &Descriptor) != ERROR_SUCCESS)
    return false;
  HANDLE Token = nullptr;
  bool Same = false;
  if (System().OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &Token)) {
    for (const TOKEN_INFORMATION_CLASS Class : {TokenUser, TokenOwner}) {
      alignas(TOKEN_USER) unsigned char
          Buffer[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
      const PSID Sid = TokenSid(Token, Class, Buffer);
      Same = Same || (Sid != nullptr && System().EqualSid(Sid, Owner));
    }
    System().CloseHandle(Token);
  }
  System().LocalFree(Descriptor);
  return Same;
}

} // namespace

std::vector<std::string> NamesBeside(const OutputTarget &Target) {
  std::vector<std::string> Names;
  WIN32_FIND_DATAW Found{};
  HANDLE Search =
      System().FindFirstFile(WideOf(Target.Prefix + "*").c_str(), &Found);
  if (Search == INVALID_HANDLE_VALUE)
    return Names;
  do
    Names.push_back(Utf8Of(Found.cFileName));
  while (System().FindNextFile(Search, &Found));
  System().FindClose(Search);
  return Names;
}

bool RemoveAbandonedFile(const std::string &Path) {
  // Exclusive: refused while any writer's handle is open. Not followed,
  // and a folder is not opened without FILE_FLAG_BACKUP_SEMANTICS.
  HANDLE File = System().CreateFile(
      WideOf(Path).c_str(), DELETE | FILE_READ_ATTRIBUTES | READ_CONTROL, 0,
      nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (File == INVALID_HANDLE_VALUE)
    return false;
  BY_HANDLE_FILE_INFORMATION Info{};
  FILE_DISPOSITION_INFO Remove{TRUE};
  const bool Removed =
      System().GetFileType(File) == FILE_TYPE_DISK &&
      System().GetFileInformationByHandle(File, &Info) &&
      (Info.dwFileAttributes &
       (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0 &&
      OwnedHere(File) &&
      System().SetFileInformationByHandle(File, FileDispositionInfo, &Remove,
                                          sizeof Remove);
  System().CloseHandle(File);
  return Removed;
}

Status CheckTargetName(std::string_view Option, const std::string &Path,
                       OutputTarget &Out) {
  Out = OutputTarget();
  Out.Path = Path;
  if (Path.empty())
    return RefusedTarget(Option, "", "the file name is empty");
  if (Path == "-") {
    Out.Kind = TargetKind::StandardOutput;
    if (HandleOf(1) == INVALID_HANDLE_VALUE)
      return RefusedTarget(Option, Path, "standard output",
                           ERROR_INVALID_HANDLE);
    return Status::Ok();
  }
  std::size_t Cut = Path.size();
  while (Cut > 0 && !IsSeparator(Path[Cut - 1]))
    --Cut;
  Out.Prefix = Path.substr(0, Cut);
  Out.Name = Path.substr(Cut);
  if (Out.Name.empty() || Out.Name == "." || Out.Name == "..")
    return RefusedTarget(Option, Path,
                         IsFolder(LookAt(Path)) ? "is a folder, not a file"
                                                : "names a folder, not a file");
  const Looked At = LookAt(Path);
  Out.Kind = TargetKind::Replaced;
  Status Named = CheckName(Option, Path, At, Out);
  if (!Named.IsOk() || Out.Kind == TargetKind::Direct)
    return Named;
  return CheckFolder(Option, Path, Out);
}

OutputFile::~OutputFile() { Discard(); }

void OutputFile::Discard() {
  if (Descriptor >= 0 && OwnsDescriptor)
    System().CloseDescriptor(Descriptor);
  if (!NewPath.empty())
    System().DeleteFile(WideOf(NewPath).c_str());
  Descriptor = -1;
  OwnsDescriptor = false;
  NewPath.clear();
}

Status OutputFile::Open(const OutputTarget &Target) {
  Discard();
  Path = Target.Path;
  Shown = Target.Kind == TargetKind::StandardOutput ? "standard output"
                                                    : Target.Path;
  if (Target.Kind == TargetKind::StandardOutput) {
    Descriptor = 1;
    OwnsDescriptor = false;
    Regular = IsRegularFile(1);
    return Status::Ok();
  }
  HANDLE File = INVALID_HANDLE_VALUE;
  DWORD Error = 0;
  std::string Made;
  if (Target.Kind == TargetKind::Direct) {
    File = System().CreateFile(WideOf(Path).c_str(), GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, 0, nullptr);
    Error = System().GetLastError();
    if (File != INVALID_HANDLE_VALUE &&
        !IsDirect({true, 0, System().GetFileType(File), 0, {}})) {
      System().CloseHandle(File);
      return Status::Failed("cannot open " + Path +
                            ": it is no longer the file that was checked");
    }
  } else {
    File = CreateNew(Target, Made, Error);
  }
  if (File == INVALID_HANDLE_VALUE)
    return ErrnoFailure(Target.Kind == TargetKind::Direct
                            ? "cannot open " + Path
                            : "cannot create a new file for " + Path + " in " +
                                  FolderOf(Target.Prefix),
                        static_cast<int>(Error));
  Descriptor = System().DescriptorOf(File, _O_WRONLY | _O_BINARY);
  if (Descriptor < 0) {
    System().CloseHandle(File);
    if (!Made.empty())
      System().DeleteFile(WideOf(Made).c_str());
    return ErrnoFailure("cannot open " + Path, ERROR_TOO_MANY_OPEN_FILES);
  }
  OwnsDescriptor = true;
  NewPath = Made;
  Folder = FolderOf(Target.Prefix);
  Regular = Target.Kind == TargetKind::Replaced;
  return Status::Ok();
}

int OutputFile::NotOpenError() { return ERROR_INVALID_HANDLE; }

int OutputFile::Unwrite(std::size_t Written) {
  HANDLE File = HandleOf(Descriptor);
  LARGE_INTEGER Now{};
  if (!System().SetFilePointerEx(File, LARGE_INTEGER{}, &Now, FILE_CURRENT))
    return static_cast<int>(System().GetLastError());
  return CutBack(File, Now.QuadPart - static_cast<std::int64_t>(Written));
}

Status OutputFile::Publish() {
  if (NewPath.empty())
    return Descriptor < 0
               ? ErrnoFailure("cannot write " + Shown, NotOpenError())
               : Status::Ok();
  if (!System().FlushFileBuffers(HandleOf(Descriptor)))
    return ErrnoFailure("cannot write " + Shown,
                        static_cast<int>(System().GetLastError()));
  // Only a regular file, or nothing, is replaced: not a link or a folder
  // planted at the name since it was checked.
  const Looked At = LookAt(Path);
  if (At.Exists && (IsFolder(At) || IsReparsePoint(At) || IsDirect(At)))
    return Status::Failed("cannot replace " + Path +
                          ": it is no longer the file that was checked");
  if (At.Exists && IsReadOnly(At))
    return Status::Failed("cannot replace " + Path + ": it " +
                          std::string(ReadOnlyWhy));
  const DWORD Error = MoveOver(WideOf(NewPath), WideOf(Path));
  if (HeldByAnother(Error))
    return ErrnoFailure("cannot replace " + Path +
                            ": another program holds it open and lets "
                            "nothing replace it (tried for " +
                            std::to_string(MoveWaitMilliseconds / 1000) +
                            " seconds)",
                        static_cast<int>(Error));
  if (Error != 0)
    return ErrnoFailure("cannot replace " + Path, static_cast<int>(Error));
  NewPath.clear();
  return Status::Ok();
}

Status OutputFile::Close() {
  Status Result = Status::Ok();
  if (Descriptor >= 0 && OwnsDescriptor &&
      System().CloseDescriptor(Descriptor) != 0)
    Result = ErrnoFailure("cannot write " + Shown, ERROR_WRITE_FAULT);
  Descriptor = -1;
  OwnsDescriptor = false;
  if (!NewPath.empty()) {
    if (!System().DeleteFile(WideOf(NewPath).c_str())) {
      const DWORD Error = System().GetLastError();
      if (Error != ERROR_FILE_NOT_FOUND && Result.IsOk())
        Result =
            ErrnoFailure("cannot remove " + NewPath, static_cast<int>(Error));
    }
    NewPath.clear();
  }
  return Result;
}

} // namespace vexmor::log
