//===- log/system/output_file.h - Output files, written safely --*- C++ -*-===//
//
// vexmor-log is often run as root (or an administrator), in folders other
// users can write to. A name given with --csv, --svg, --save or --textfile
// is checked before the run, and written so that nothing planted beside it
// or at it is followed or blocks:
//
// - a regular file, or nothing yet, is Replaced: a new file with an
//   unguessable name is made exclusively in the same folder, never through
//   a link, and renamed over the name when published;
// - a device or a FIFO (a pipe, NUL or CON on Windows) is written Direct,
//   in place, and never replaced;
// - on POSIX a symbolic link is written through as open(2) follows it, so
//   that the kernel's protection of links in shared folders applies: never
//   replaced, never resolved here (/dev/stdout is the file standard output
//   is open on); a link to nothing is refused, for nothing is created
//   through a link. Windows has no such protection: a reparse point
//   (symbolic link, junction) at the name is refused;
// - "-" is standard output.
//
// A new file a killed run left beside a Replaced target (".NAME.XXXXXXXX")
// is removed by the next run's check of that target, when no live writer
// holds it: on POSIX the writer holds an advisory lock (flock) on its new
// file while it lives; on Windows its open handle makes an exclusive open
// fail. Nothing of another name, no link, FIFO or folder, and no other
// user's file is touched.
//
// Each side implements it through its table (posix/, win32/).
//
//===----------------------------------------------------------------------===//

#ifndef VEXMOR_LOG_OUTPUT_OUTPUT_FILE_H
#define VEXMOR_LOG_OUTPUT_OUTPUT_FILE_H

#include "log/text/log_status.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vexmor::log {

enum class TargetKind {
  /// "-".
  StandardOutput,
  /// A regular file, or nothing yet: a new file is made beside it and
  /// renamed over the name.
  Replaced,
  /// A device or a FIFO, or a symbolic link to a file: written in place,
  /// never replaced.
  Direct,
};

/// Which file a name led to: its device and inode (on Windows, its
/// volume's serial number and its file index).
struct FileIdentity {
  bool Known = false; ///< false: nothing was there
  std::uint64_t Device = 0;
  std::uint64_t Inode = 0;
};

/// Whether A and B are both known and the same file.
inline bool SameIdentity(const FileIdentity &A, const FileIdentity &B) {
  return A.Known && B.Known && A.Device == B.Device && A.Inode == B.Inode;
}

struct OutputTarget {
  std::string Path; ///< as given
  TargetKind Kind = TargetKind::StandardOutput;
  /// Path up to and with its last '/' (empty when it has none): where a
  /// Replaced target's new file is made, spelled as the user spelled it.
  std::string Prefix;
  /// Path after its last '/'.
  std::string Name;
  /// The folder Prefix names, followed.
  FileIdentity Folder;
  /// What was at Path when checked, not followed (followed when Path is a
  /// symbolic link); for standard output the file descriptor 1 is open on.
  FileIdentity File;
  /// Path is a symbolic link, opened as open(2) follows it.
  bool ThroughLink = false;
  /// When not 0, a Replaced target's new file has this POSIX mode, whatever
  /// the mode of the file it replaces (a metrics file another user reads);
  /// on Windows the folder's permissions apply.
  unsigned FixedMode = 0;
};

/// Checks Path, given with Option (such as "--svg"), before the run: it is
/// not empty and names no folder; "-" is standard output, which must be
/// open; a device or FIFO must be writable (effective ids); any other name
/// must stand in an existing folder that the effective ids may write in.
/// A socket is refused, and so is a symbolic link to a folder, a socket
/// or nothing. On Windows a read-only file is refused, as Windows replaces
/// none. On success Out describes the target, and for a Replaced one the
/// new files killed runs left beside it are removed. The sentence names
/// Option and Path ("--svg out/run.svg: the folder out does not exist").
Status CheckTarget(std::string_view Option, const std::string &Path,
                   OutputTarget &Out);

/// Whether A and B are one file: both standard output, the same device and
/// inode (a hard link, or the file standard output is open on), or the same
/// name in the same folder (followed: "a/run.svg", "a/./run.svg"). The
/// caller refuses two output files that are one.
bool SameTarget(const OutputTarget &A, const OutputTarget &B);

/// One output file, from Open to Close.
class OutputFile {
public:
  OutputFile() = default;
  OutputFile(OutputFile &&Other) noexcept;
  OutputFile &operator=(OutputFile &&) = delete;
  OutputFile(const OutputFile &) = delete;
  OutputFile &operator=(const OutputFile &) = delete;
  /// An unpublished new file is removed, a descriptor closed (unchecked:
  /// call Close to know).
  ~OutputFile();

  /// Opens for writing. Replaced: a new file ".NAME.XXXXXXXX" (eight
  /// characters from getrandom, another name while one is taken) created
  /// with O_CREAT|O_EXCL|O_NOFOLLOW|O_CLOEXEC in the target's folder and
  /// locked (flock) while it is open, mode
  /// 0600 at first, then the target's FixedMode, else the mode of the
  /// regular file at the name (its permission bits; setuid, setgid and
  /// sticky dropped), else 0666 less the umask. Direct: opened in place with
  /// O_WRONLY|O_NOCTTY|O_CLOEXEC, and O_NOFOLLOW unless it was a link (a FIFO
  /// waits for its reader), refused unless it is still the file CheckTarget
  /// found, and a regular file reached through a link emptied. StandardOutput:
  /// descriptor 1.
  Status Open(const OutputTarget &Target);

  /// Writes Bytes whole, or on a regular file not at all: when a write
  /// fails part way (a full disk), the file is cut back (ftruncate, lseek)
  /// to where it stood before, so that it holds whole rows only. On a pipe
  /// or a device what went out stays. A failure: "cannot write PATH:
  /// <the system's text>".
  Status Append(std::string_view Bytes);

  /// Replaced: renames the new file over the target's name, its data on
  /// the disk first (fsync) and the folder's new entry after (fsync of the
  /// folder), so that a crash or a power loss leaves the old file or the
  /// new one, never an empty one. On Windows a move that another program's
  /// open handle denies is tried again for MoveWaitMilliseconds. Others, or
  /// a second time: nothing. Writing may go on after it.
  Status Publish();

  /// Closes, checked ("cannot write PATH: ..." when close fails), and
  /// removes a Replaced file not yet published; standard output stays
  /// open. Closing what is not open does nothing.
  Status Close();

  bool IsOpen() const { return Descriptor >= 0; }
  /// The new file's own name while it is not published (for tests);
  /// empty otherwise.
  const std::string &UnpublishedPath() const { return NewPath; }

private:
  void Discard();
  /// Each side's: cuts the file back by the Written bytes that went out
  /// of a failed write; 0, or the system's error.
  int Unwrite(std::size_t Written);
  /// Each side's error number for a file that is not open.
  static int NotOpenError();

  std::string Path;    ///< the target's name as given
  std::string Shown;   ///< Path, or "standard output"
  std::string NewPath; ///< the new file while not published
  std::string Folder;  ///< where NewPath stands
  int Descriptor = -1;
  bool OwnsDescriptor = false; ///< false for standard output
  bool Regular = false;        ///< Append may cut the file back
};

/// Writes Bytes to Target whole: opened, written, published and closed;
/// the first failure.
Status WriteWholeFile(const OutputTarget &Target, std::string_view Bytes);

/// For each side: the random bytes a new file's name takes, the names
/// tried before giving up when every one is taken, and the name made of
/// them beside Target, ".NAME.XXXXXXXX" (NAME cut to 200 bytes, so that it
/// stays within a name's 255).
inline constexpr std::size_t NewNameRandomBytes = 8;
inline constexpr int NewNameAttempts = 100;
std::string NewFileName(const OutputTarget &Target,
                        const unsigned char (&Random)[NewNameRandomBytes]);

/// Whether Entry, a name in Target's folder, is one NewFileName makes for
/// Target.
bool IsNewFileName(const OutputTarget &Target, std::string_view Entry);

/// Removes the new files killed runs left beside a Replaced Target: each
/// name of the folder IsNewFileName takes, through RemoveAbandonedFile;
/// how many went. Nothing for other kinds.
int RemoveAbandonedFiles(const OutputTarget &Target);

/// For each side: CheckTarget without the removal.
Status CheckTargetName(std::string_view Option, const std::string &Path,
                       OutputTarget &Out);

/// For each side: the names in the folder Target stands in; none when it
/// cannot be read.
std::vector<std::string> NamesBeside(const OutputTarget &Target);

/// For each side: removes the file at Path when it is a regular file of
/// this user's (on POSIX of one name) that no live writer holds; whether
/// it did.
bool RemoveAbandonedFile(const std::string &Path);

/// On Windows: how long a move over a name another program holds open is
/// tried again, and how long it waits between tries.
inline constexpr unsigned MoveWaitMilliseconds = 2000;
inline constexpr unsigned MoveStepMilliseconds = 20;

/// For each side: "OPTION PATH: Why", and the same with the system's text
/// for Error after Why.
Status RefusedTarget(std::string_view Option, const std::string &Path,
                     std::string_view Why);
Status RefusedTarget(std::string_view Option, const std::string &Path,
                     std::string_view Why, int Error);

} // namespace vexmor::log

#endif // VEXMOR_LOG_OUTPUT_OUTPUT_FILE_H
