//===- log/system/output_file.cpp - What both sides' files share ----------===//

#include "log/system/output_file.h"

namespace vexmor::log {

bool SameTarget(const OutputTarget &A, const OutputTarget &B) {
  if (A.Kind == TargetKind::StandardOutput &&
      B.Kind == TargetKind::StandardOutput)
    return true;
  if (SameIdentity(A.File, B.File))
    return true;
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
  Status Closed = File.Close();
  return Step.IsOk() ? Closed : Step;
}

Status RefusedTarget(std::string_view Option, const std::string &Path,
                     std::string_view Why) {
  std::string Sentence(Option);
  if (!Path.empty())
    Sentence += " " + Path;
  return Status::Failed(Sentence + ": " + std::string(Why));
}

Status RefusedTarget(std::string_view Option, const std::string &Path,
                     std::string_view Why, int Error) {
  std::string Text(Why);
  if (!Text.empty())
    Text += ": ";
  return RefusedTarget(Option, Path, Text + ErrnoText(Error));
}

} // namespace vexmor::log
