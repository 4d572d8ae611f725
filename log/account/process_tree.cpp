//===- log/account/process_tree.cpp - The processes a run started ---------===//

#include "log/account/process_tree.h"

#include "log/system/posix/kernel_text.h"
#include "log/system/posix/system_calls.h"

#include <algorithm>
#include <sys/stat.h>

namespace vexmor::log {
namespace {

/// Past any run's processes: a walk stops there rather than run on.
constexpr std::size_t MostDescendants = 4096;

std::string ChildrenPath(const KernelRoots &Kernel, pid_t Process) {
  return Kernel.ProcessFile(Process,
                            "task/" + std::to_string(Process) + "/children");
}

bool IsBeneath(const std::vector<ProcessNode> &Tree, pid_t Process,
               pid_t Above) {
  for (std::size_t Hop = 0; Hop <= Tree.size(); ++Hop) {
    const auto Node = std::find_if(Tree.begin(), Tree.end(), [&](auto &Each) {
      return Each.Process == Process;
    });
    if (Node == Tree.end())
      return false;
    if (Node->Parent == Above)
      return true;
    Process = Node->Parent;
  }
  return false;
}

bool OutputIs(const KernelRoots &Kernel, pid_t Process, dev_t Terminal) {
  const std::string Path = Kernel.ProcessFile(Process, "fd/1");
  struct stat Output {};
  return System().Stat(Path.c_str(), &Output) == 0 && S_ISCHR(Output.st_mode) &&
         Output.st_rdev == Terminal;
}

bool HasWritten(const KernelRoots &Kernel, pid_t Process, std::string &Text) {
  if (!ReadKernelText(Kernel.ProcessFile(Process, "io").c_str(), Text))
    return false;
  const std::optional<std::uint64_t> Written = ParseWritten(Text);
  return Written && *Written > 0;
}

} // namespace

std::optional<std::vector<pid_t>> ParseChildren(std::string_view Text) {
  std::vector<pid_t> Out;
  while (!Text.empty() && Text != "\n") {
    pid_t Child = 0;
    if (!TakeNumber(Text, Child) || Child <= 0 || !TakeText(Text, " "))
      return std::nullopt;
    Out.push_back(Child);
  }
  return Out;
}

std::optional<char> ParseState(std::string_view Text) {
  const std::size_t CommandEnd = Text.rfind(')');
  if (CommandEnd == std::string_view::npos)
    return std::nullopt;
  Text.remove_prefix(CommandEnd + 1);
  if (!TakeText(Text, " ") || Text.size() < 2 || Text[1] != ' ')
    return std::nullopt;
  return Text.front();
}

std::optional<std::uint64_t> ParseWritten(std::string_view Text) {
  for (std::string_view Rest = Text; !Rest.empty();) {
    if (TakeText(Rest, "wchar: ")) {
      std::uint64_t Written = 0;
      if (!TakeNumber(Rest, Written) || !TakeText(Rest, "\n"))
        return std::nullopt;
      return Written;
    }
    const std::size_t End = Rest.find('\n');
    Rest.remove_prefix(End == std::string_view::npos ? Rest.size() : End + 1);
  }
  return std::nullopt;
}

std::optional<std::vector<ProcessNode>> Descendants(const KernelRoots &Kernel,
                                                    pid_t Root) {
  std::vector<ProcessNode> Out;
  std::string Text;
  if (!ReadKernelText(ChildrenPath(Kernel, Root).c_str(), Text))
    return std::nullopt;
  for (std::size_t Next = 0;; ++Next) {
    const pid_t Parent = Next == 0 ? Root : Out[Next - 1].Process;
    // A process gone since its parent was read lists no child.
    const bool Read =
        Next == 0 || ReadKernelText(ChildrenPath(Kernel, Parent).c_str(), Text);
    const std::optional<std::vector<pid_t>> Children =
        Read ? ParseChildren(Text) : std::nullopt;
    for (std::size_t At = 0;
         Children && At < Children->size() && Out.size() < MostDescendants;
         ++At)
      Out.push_back({(*Children)[At], Parent});
    if (Next == Out.size())
      return Out;
  }
}

bool IsRunning(const KernelRoots &Kernel, pid_t Process) {
  std::string Text;
  if (!ReadKernelText(Kernel.ProcessFile(Process, "stat").c_str(), Text))
    return false;
  const std::optional<char> State = ParseState(Text);
  return State && *State != 'Z' && *State != 'X';
}

Writer FindWriter(const KernelRoots &Kernel, pid_t Root, dev_t Terminal) {
  const auto Tree = Descendants(Kernel, Root);
  if (!Tree)
    return {-1, "the processes vexmor-log started cannot be read: " +
                    ChildrenPath(Kernel, Root)};
  std::vector<pid_t> Writers;
  std::string Text;
  for (const ProcessNode &Node : *Tree)
    if (IsRunning(Kernel, Node.Process) &&
        OutputIs(Kernel, Node.Process, Terminal) &&
        HasWritten(Kernel, Node.Process, Text))
      Writers.push_back(Node.Process);
  std::vector<pid_t> Lowest;
  for (const pid_t Candidate : Writers)
    if (std::none_of(Writers.begin(), Writers.end(), [&](pid_t Other) {
          return IsBeneath(*Tree, Other, Candidate);
        }))
      Lowest.push_back(Candidate);
  if (Lowest.size() == 1)
    return {Lowest.front(), ""};
  if (Lowest.empty())
    return {-1, "no running process vexmor-log started has written to its "
                "terminal"};
  return {-1, "the process that writes vexmor's lines cannot be told: " +
                  std::to_string(Lowest.size()) +
                  " running processes have written to the terminal, none "
                  "beneath another"};
}

} // namespace vexmor::log
