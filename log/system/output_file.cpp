//===- log/system/output_file.cpp - What both sides' files share ----------===//

#include "log/system/output_file.h"

#include "log/system/log_system.h"

#include <string>
#include <utility>
#include <vector>

namespace vexmor::log {
namespace {

/// The characters of a new file's name: six random bits each.
constexpr char NameCharacters[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
// Byte % 64 takes each byte's low six bits, and as 256 is a multiple of 64 each character is
// equally likely; IsNewFileName accepts exactly these characters.
static_assert(sizeof NameCharacters - 1 == 64);

// A longer NAME is cut to this, so that the new file's own name, '.' NAME '.' and
// NewNameRandomBytes characters, is at most 210 bytes.
constexpr std::size_t LongestNamePart = 200;

} // namespace

// The source gives up its descriptor (left at -1), its ownership (left false) and its unpublished
// NewPath (left empty), so that its destructor neither closes the file nor removes it.
OutputFile::OutputFile(OutputFile &&Other) noexcept
    : Path(std::move(Other.Path)), Shown(std::move(Other.Shown)),
      NewPath(std::exchange(Other.NewPath, std::string())),
      Folder(std::move(Other.Folder)),
      Descriptor(std::exchange(Other.Descriptor, -1)),
      OwnsDescriptor(std::exchange(Other.OwnsDescriptor, false)),
      Regular(Other.Regular) {}

Status OutputFile::Append(std::string_view Bytes) {
  if (Descriptor < 0)
    return ErrnoFailure("cannot write " + Shown, NotOpenError());
  const WriteResult Result = WriteAll(Descriptor, Bytes.data(), Bytes.size());
  if (Result.Error == 0)
    return Status::Ok();
  Status Failure = ErrnoFailure("cannot write " + Shown, Result.Error);
  // A pipe or a device keeps what went out, and nothing went out when Written is 0, so only a
  // regular file with bytes written is cut back.
  if (!Regular || Result.Written == 0)
    return Failure;
  // What went out of Bytes is cut back: the file holds whole rows only.
  const int CutError = Unwrite(Result.Written);
  // When cutting back fails too, both texts go into one failure, the write's first.
  if (CutError != 0)
    return Status::Failed(Failure.Text() + " (and cannot cut it back: " +
                          ErrnoText(CutError) + ")");
  return Failure;
}

std::string NewFileName(const OutputTarget &Target,
                        const unsigned char (&Random)[NewNameRandomBytes]) {
  std::string Name =
      Target.Prefix + "." + Target.Name.substr(0, LongestNamePart) + ".";
  // Example: Prefix "out/", Name "run.svg" and eight bytes give "out/.run.svg." followed by eight
  // characters, each byte picking NameCharacters[Byte % 64].
  for (const unsigned char Byte : Random)
    Name += NameCharacters[Byte % 64];
  return Name;
}

bool IsNewFileName(const OutputTarget &Target, std::string_view Entry) {
  // "." NAME "." and the random characters, as NewFileName makes it.
  const std::string_view Name =
      std::string_view(Target.Name).substr(0, LongestNamePart);
  // Entry is a bare name, without Prefix: for Name "run.svg" (7 bytes) RandomAt is 9, so Entry
  // must be 17 bytes, with '.' at 0 and at 8. The size test comes first, so front() is never
  // reached on an empty Entry.
  const std::size_t RandomAt = Name.size() + 2;
  if (Entry.size() != RandomAt + NewNameRandomBytes || Entry.front() != '.' ||
      Entry.substr(1, Name.size()) != Name || Entry[RandomAt - 1] != '.')
    return false;
  const std::string_view Characters(NameCharacters, sizeof NameCharacters - 1);
  return Entry.substr(RandomAt).find_first_not_of(Characters) ==
         std::string_view::npos;
}

int RemoveAbandonedFiles(const OutputTarget &Target) {
  if (Target.Kind != TargetKind::Replaced)
    return 0;
  int Removed = 0;
  for (const std::string &Entry : NamesBeside(Target))
    if (IsNewFileName(Target, Entry) &&
        RemoveAbandonedFile(Target.Prefix + Entry))
      ++Removed;
  return Removed;
}

Status CheckTarget(std::string_view Option, const std::string &Path,
                   OutputTarget &Out) {
  Status Checked = CheckTargetName(Option, Path, Out);
  // What killed runs left goes before this run writes beside it: once a
  // run, not at each of its rewrites of the target.
  if (Checked.IsOk())
    RemoveAbandonedFiles(Out);
  return Checked;
}

bool SameTarget(const OutputTarget &A, const OutputTarget &B) {
  if (A.Kind == TargetKind::StandardOutput &&
      B.Kind == TargetKind::StandardOutput)
    return true;
  if (SameIdentity(A.File, B.File))
    return true;
  // Past a shared identity, two names are one file when they stand in the same followed folder
  // under the same name; standard output is left out of this comparison.
  return A.Kind != TargetKind::StandardOutput &&
         B.Kind != TargetKind::StandardOutput &&
         SameIdentity(A.Folder, B.Folder) && A.Name == B.Name;
}

Status WriteWholeFile(const OutputTarget &Target, std::string_view Bytes) {
  OutputFile File;
  Status Step = File.Open(Target);
  if (Step.IsOk())
    Step = File.Append(Bytes);
  if (Step.IsOk())
    Step = File.Publish();
  // Close runs whatever failed before it, so an unpublished new file is removed; its own failure
  // is returned only when every earlier step succeeded.
  Status Closed = File.Close();
  return Step.IsOk() ? Closed : Step;
}

Status RefusedTarget(std::string_view Option, const std::string &Path,
                     std::string_view Why) {
  std::string Sentence(Option);
  // An empty Path, as for an empty file name, gives "OPTION: Why".
  if (!Path.empty())
    Sentence += " " + Path;
  return Status::Failed(Sentence + ": " + std::string(Why));
}

Status RefusedTarget(std::string_view Option, const std::string &Path,
                     std::string_view Why, int Error) {
  std::string Text(Why);
  // With an empty Why the sentence is "OPTION PATH: " followed by the system's text alone.
  if (!Text.empty())
    Text += ": ";
  return RefusedTarget(Option, Path, Text + ErrnoText(Error));
}

} // namespace vexmor::log
