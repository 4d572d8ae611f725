//===- log/system/posix/output_file.cpp - Output files, written safely ----===//

#include "log/system/output_file.h"

#include "log/system/posix/system_calls.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace vexmor::log {
namespace {

constexpr mode_t PermissionBits = 0777;

FileIdentity IdentityOf(const struct stat &Info) {
  return {true, Info.st_dev, Info.st_ino};
}

/// Whether Info is a file vexmor-log writes in place.
bool IsDirect(const struct stat &Info) {
  return S_ISCHR(Info.st_mode) || S_ISBLK(Info.st_mode) ||
         S_ISFIFO(Info.st_mode);
}

/// The umask, read by setting it and setting it back.
mode_t CurrentUmask() {
  const mode_t Mask = System().Umask(0);
  System().Umask(Mask);
  return Mask;
}

/// The folder a name with Prefix stands in: "." for none, "/" for the
/// root's, else Prefix without its last '/'.
std::string FolderOf(const std::string &Prefix) {
  if (Prefix.empty())
    return ".";
  return Prefix.size() == 1 ? Prefix : Prefix.substr(0, Prefix.size() - 1);
}

/// Fills Out with Size bytes from getrandom.
bool FillRandom(unsigned char *Out, std::size_t Size) {
  std::size_t Filled = 0;
  while (Filled < Size) {
    const ssize_t Count = Uninterrupted(
        [&] { return System().GetRandom(Out + Filled, Size - Filled, 0); });
    if (Count > 0)
      Filled += static_cast<std::size_t>(Count);
    else if (Count < 0)
      return false;
  }
  return true;
}

/// Cuts the file open on Descriptor back to Length bytes and writes on
/// from there; 0, or errno.
int CutBack(int Descriptor, off_t Length) {
  if (System().Ftruncate(Descriptor, Length) != 0 ||
      System().Lseek(Descriptor, Length, SEEK_SET) != Length)
    return errno;
  return 0;
}

/// Makes the entries of Folder reach the disk: a file renamed into it is
/// there after a crash. A file system that cannot sync a folder (EINVAL)
/// keeps its entries its own way.
Status SyncFolder(const std::string &Folder, const std::string &Path) {
  const int Opened =
      System().Open(Folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (Opened < 0)
    return ErrnoFailure("cannot replace " + Path + ": the folder", errno);
  const int Synced = System().Fsync(Opened) == 0 || errno == EINVAL ? 0 : errno;
  System().Close(Opened);
  return Synced == 0
             ? Status::Ok()
             : ErrnoFailure("cannot replace " + Path + ": the folder", Synced);
}

/// A symbolic link is written through, as open(2) follows it.
Status CheckLink(std::string_view Option, const std::string &Path,
                 OutputTarget &Out) {
  struct stat Followed {};
  if (System().Stat(Path.c_str(), &Followed) != 0)
    return RefusedTarget(Option, Path,
                         "is a symbolic link vexmor-log cannot follow (it "
                         "creates nothing through a link)",
                         errno);
  if (S_ISDIR(Followed.st_mode))
    return RefusedTarget(Option, Path, "is a symbolic link to a folder");
  if (S_ISSOCK(Followed.st_mode))
    return RefusedTarget(Option, Path, "is a symbolic link to a socket");
  Out.Kind = TargetKind::Direct;
  Out.ThroughLink = true;
  Out.File = IdentityOf(Followed);
  if (System().Access(Path.c_str(), W_OK) != 0)
    return RefusedTarget(Option, Path, "cannot write it", errno);
  return Status::Ok();
}

/// Locks the new file at Made, open on Descriptor, for as long as it stays
/// open; false when a run took it for abandoned between its creation and
/// the lock (that run holds the lock, or the name is another file's now).
/// A file system without locks leaves it unlocked, and then no run can
/// lock it to remove it either.
bool HoldNewFile(int Descriptor, const std::string &Made) {
  if (System().Flock(Descriptor, LOCK_EX | LOCK_NB) != 0 &&
      errno == EWOULDBLOCK)
    return false;
  struct stat Held {};
  struct stat Named {};
  return System().Fstat(Descriptor, &Held) == 0 &&
         System().Lstat(Made.c_str(), &Named) == 0 &&
         SameIdentity(IdentityOf(Held), IdentityOf(Named));
}

} // namespace

std::vector<std::string> NamesBeside(const OutputTarget &Target) {
  std::vector<std::string> Names;
  DIR *Folder = System().OpenFolder(FolderOf(Target.Prefix).c_str());
  if (Folder == nullptr)
    return Names;
  while (const dirent *Entry = System().ReadFolder(Folder))
    Names.emplace_back(Entry->d_name);
  System().CloseFolder(Folder);
  return Names;
}

bool RemoveAbandonedFile(const std::string &Path) {
  struct stat Named {};
  // A new file has one name; a second is someone's link to a file of theirs.
  if (System().Lstat(Path.c_str(), &Named) != 0 || !S_ISREG(Named.st_mode) ||
      Named.st_nlink != 1 || Named.st_uid != System().EffectiveUserId())
    return false;
  const int Opened = System().Open(
      Path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
      0);
  if (Opened < 0)
    return false;
  // A live writer holds its lock; a killed one's went with it. What is
  // removed is the file locked, still at the name.
  struct stat Held {};
  const bool Abandoned = System().Fstat(Opened, &Held) == 0 &&
                         SameIdentity(IdentityOf(Held), IdentityOf(Named)) &&
                         System().Flock(Opened, LOCK_EX | LOCK_NB) == 0 &&
                         System().Lstat(Path.c_str(), &Named) == 0 &&
                         SameIdentity(IdentityOf(Named), IdentityOf(Held));
  const bool Removed = Abandoned && System().Unlink(Path.c_str()) == 0;
  System().Close(Opened);
  return Removed;
}

Status CheckTargetName(std::string_view Option, const std::string &Path,
                       OutputTarget &Out) {
  Out = OutputTarget();
  Out.Path = Path;
  if (Path.empty())
    return RefusedTarget(Option, "", "the file name is empty");

  struct stat Info {};
  if (Path == "-") {
    Out.Kind = TargetKind::StandardOutput;
    if (System().Fstat(1, &Info) != 0)
      return RefusedTarget(Option, Path, "standard output", errno);
    Out.File = IdentityOf(Info);
    return Status::Ok();
  }

  const std::size_t Slash = Path.rfind('/');
  Out.Prefix = Slash == std::string::npos ? "" : Path.substr(0, Slash + 1);
  Out.Name = Path.substr(Out.Prefix.size());
  if (Out.Name.empty() || Out.Name == "." || Out.Name == "..") {
    if (System().Stat(Path.c_str(), &Info) == 0 && S_ISDIR(Info.st_mode))
      return RefusedTarget(Option, Path, "is a folder, not a file");
    return RefusedTarget(Option, Path, "names a folder, not a file");
  }

  const bool Exists = System().Lstat(Path.c_str(), &Info) == 0;
  const int LstatError = errno;
  if (Exists) {
    Out.File = IdentityOf(Info);
    if (S_ISDIR(Info.st_mode))
      return RefusedTarget(Option, Path, "is a folder, not a file");
    if (S_ISSOCK(Info.st_mode))
      return RefusedTarget(Option, Path, "is a socket, which cannot be opened");
    if (S_ISLNK(Info.st_mode))
      return CheckLink(Option, Path, Out);
  } else if (LstatError != ENOENT && LstatError != ENOTDIR) {
    return RefusedTarget(Option, Path, "", LstatError);
  }

  const std::string Folder = FolderOf(Out.Prefix);
  struct stat FolderInfo {};
  if (System().Stat(Folder.c_str(), &FolderInfo) != 0) {
    const int Error = errno;
    if (Error == ENOENT)
      return RefusedTarget(Option, Path,
                           "the folder " + Folder + " does not exist");
    if (Error == ENOTDIR)
      return RefusedTarget(Option, Path, Folder + " is not a folder");
    return RefusedTarget(Option, Path, "the folder " + Folder, Error);
  }
  if (!S_ISDIR(FolderInfo.st_mode))
    return RefusedTarget(Option, Path, Folder + " is not a folder");
  Out.Folder = IdentityOf(FolderInfo);
  if (!Exists && LstatError == ENOTDIR)
    return RefusedTarget(Option, Path, "", LstatError);

  if (Exists && IsDirect(Info)) {
    Out.Kind = TargetKind::Direct;
    if (System().Access(Path.c_str(), W_OK) != 0)
      return RefusedTarget(Option, Path, "cannot write it", errno);
    return Status::Ok();
  }
  Out.Kind = TargetKind::Replaced;
  if (System().Access(Folder.c_str(), W_OK | X_OK) != 0)
    return RefusedTarget(Option, Path, "cannot write in the folder " + Folder,
                         errno);
  return Status::Ok();
}

OutputFile::~OutputFile() { Discard(); }

void OutputFile::Discard() {
  if (Descriptor >= 0 && OwnsDescriptor)
    System().Close(Descriptor);
  if (!NewPath.empty())
    System().Unlink(NewPath.c_str());
  Descriptor = -1;
  OwnsDescriptor = false;
  NewPath.clear();
}

Status OutputFile::Open(const OutputTarget &Target) {
  Discard();
  Path = Target.Path;
  Shown = Target.Kind == TargetKind::StandardOutput ? "standard output"
                                                    : Target.Path;
  struct stat Info {};

  if (Target.Kind == TargetKind::StandardOutput) {
    Descriptor = 1;
    OwnsDescriptor = false;
    Regular = System().Fstat(1, &Info) == 0 && S_ISREG(Info.st_mode);
    return Status::Ok();
  }

  if (Target.Kind == TargetKind::Direct) {
    const int NoFollow = Target.ThroughLink ? 0 : O_NOFOLLOW;
    const int Opened = System().Open(
        Path.c_str(), O_WRONLY | O_NOCTTY | NoFollow | O_CLOEXEC, 0);
    if (Opened < 0)
      return ErrnoFailure("cannot open " + Path, errno);
    if (System().Fstat(Opened, &Info) != 0) {
      const int Error = errno;
      System().Close(Opened);
      return ErrnoFailure("cannot open " + Path, Error);
    }
    const bool Through = Target.ThroughLink && S_ISREG(Info.st_mode);
    if (!SameIdentity(IdentityOf(Info), Target.File) ||
        !(IsDirect(Info) || Through)) {
      System().Close(Opened);
      return Status::Failed("cannot open " + Path +
                            ": it is no longer the file that was checked");
    }
    Descriptor = Opened;
    OwnsDescriptor = true;
    Regular = Through;
    // A file reached through a link is rewritten from its start.
    if (Through && CutBack(Opened, 0) != 0)
      return ErrnoFailure("cannot write " + Path, errno);
    return Status::Ok();
  }

  // Replaced: the mode asked for, else that of the regular file at the
  // name now, else the umask's.
  const mode_t Mode =
      Target.FixedMode != 0 ? static_cast<mode_t>(Target.FixedMode)
      : System().Lstat(Path.c_str(), &Info) == 0 && S_ISREG(Info.st_mode)
          ? Info.st_mode & PermissionBits
          : 0666 & ~CurrentUmask();
  int Opened = -1;
  std::string Made;
  int Error = EEXIST;
  for (int Attempt = 0; Attempt < NewNameAttempts && Error == EEXIST;
       ++Attempt) {
    unsigned char Random[NewNameRandomBytes];
    if (!FillRandom(Random, sizeof Random))
      return ErrnoFailure("cannot make a new file's name for " + Path, errno);
    Made = NewFileName(Target, Random);
    Opened = System().Open(Made.c_str(),
                           O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                           0600);
    Error = Opened < 0 ? errno : 0;
    if (Opened >= 0 && !HoldNewFile(Opened, Made)) {
      // Taken for abandoned as it was made: another name.
      System().Close(Opened);
      Opened = -1;
      Error = EEXIST;
    }
  }
  if (Opened < 0)
    return ErrnoFailure("cannot create a new file for " + Path + " in " +
                            FolderOf(Target.Prefix),
                        Error);
  Descriptor = Opened;
  OwnsDescriptor = true;
  NewPath = Made;
  Folder = FolderOf(Target.Prefix);
  Regular = true;
  if (System().Fchmod(Descriptor, Mode) != 0) {
    const int ModeError = errno;
    Discard();
    return ErrnoFailure("cannot set the mode of " + Made, ModeError);
  }
  return Status::Ok();
}

int OutputFile::NotOpenError() { return EBADF; }

int OutputFile::Unwrite(std::size_t Written) {
  // From where the file stands now, not from a count kept here, so that a
  // file opened for appending by the shell is cut at the right place too.
  const off_t Now = System().Lseek(Descriptor, 0, SEEK_CUR);
  const off_t Before = Now - static_cast<off_t>(Written);
  return Now < 0 ? errno : Before < 0 ? EINVAL : CutBack(Descriptor, Before);
}

Status OutputFile::Publish() {
  if (NewPath.empty())
    return Descriptor < 0
               ? ErrnoFailure("cannot write " + Shown, NotOpenError())
               : Status::Ok();
  if (System().Fsync(Descriptor) != 0)
    return ErrnoFailure("cannot write " + Shown, errno);
  if (System().Rename(NewPath.c_str(), Path.c_str()) != 0)
    return ErrnoFailure("cannot replace " + Path, errno);
  NewPath.clear();
  return SyncFolder(Folder, Path);
}

Status OutputFile::Close() {
  Status Result = Status::Ok();
  if (Descriptor >= 0 && OwnsDescriptor && System().Close(Descriptor) != 0)
    Result = ErrnoFailure("cannot write " + Shown, errno);
  Descriptor = -1;
  OwnsDescriptor = false;
  if (!NewPath.empty()) {
    if (System().Unlink(NewPath.c_str()) != 0 && errno != ENOENT &&
        Result.IsOk())
      Result = ErrnoFailure("cannot remove " + NewPath, errno);
    NewPath.clear();
  }
  return Result;
}

} // namespace vexmor::log
