//===- tests/log/output_file_test.cpp - Output files, written safely ------===//
//
// Real files in a temporary folder: links and FIFOs planted beside a target
// and at it, devices, FIFOs with a reader, modes under several umasks, names
// given twice. Failures the machine will not give on demand (a full disk
// part way through a write, a close that fails, a folder root may not write
// in) come from the system-call table, overridden for one test and restored
// by a guard.
//
//===----------------------------------------------------------------------===//

#include "log/log_test_helpers.h"
#include "log/system/output_file.h"
#include "log/system/posix/system_calls.h"
#include "support/child_process.h"
#include "support/temporary_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <poll.h>
#include <sched.h>
#include <string>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace vexmor::log {
namespace {

using test::ReadWholeFile;
using test::TemporaryFolder;

using test::TableGuard;

/// Sets the umask for one test.
class UmaskGuard {
public:
  // umask installs Mask and returns the mask that was in force, so Saved holds the process's own
  // mask. The mask is process-wide: the destructor puts it back even when an ASSERT ends the test
  // early, so later tests see the mask they started with.
  explicit UmaskGuard(mode_t Mask) : Saved(umask(Mask)) {}
  ~UmaskGuard() { umask(Saved); }
  UmaskGuard(const UmaskGuard &) = delete;
  UmaskGuard &operator=(const UmaskGuard &) = delete;

private:
  // The mask umask gave back when the guard was made, restored by the destructor.
  mode_t Saved;
};

/// Points descriptor 1 at Descriptor for one test, then back.
class StandardOutputGuard {
public:
  // stdout is flushed first so bytes the test printed earlier reach the old descriptor 1, not the
  // file. dup keeps the original output open under another number, and dup2 points 1 at the file
  // Descriptor is open on. Descriptor is not taken over: the caller still closes it.
  explicit StandardOutputGuard(int Descriptor) {
    std::fflush(stdout);
    Saved = dup(1);
    dup2(Descriptor, 1);
  }
  // A second flush sends whatever was printed while redirected into the file before 1 is pointed
  // back; closing Saved then drops the extra copy of the original output.
  ~StandardOutputGuard() {
    std::fflush(stdout);
    dup2(Saved, 1);
    close(Saved);
  }
  StandardOutputGuard(const StandardOutputGuard &) = delete;
  StandardOutputGuard &operator=(const StandardOutputGuard &) = delete;

private:
  // The copy of the original descriptor 1; -1 only until the constructor's dup runs.
  int Saved = -1;
};

/// Reads a FIFO in a thread until its writer closes it (or ten seconds
/// pass). Its end is open from the start, so a writer's open does not wait.
class FifoReader {
public:
  // Members are built in declaration order: Descriptor and Got exist before Thread starts ReadAll.
  // O_NONBLOCK lets this open return although no writer has the FIFO open yet, and once this read
  // end is open, a writer's open for writing does not wait.
  explicit FifoReader(const std::string &Path)
      : Descriptor(open(Path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)),
        Thread([this] { ReadAll(); }) {}
  // Joining here keeps the thread from outliving Descriptor and Got; destroying a still joinable
  // std::thread would call std::terminate.
  ~FifoReader() { Finish(); }
  FifoReader(const FifoReader &) = delete;
  FifoReader &operator=(const FifoReader &) = delete;

  /// What the writer wrote, once it has closed the FIFO.
  const std::string &Finish() {
    if (Thread.joinable())
      Thread.join();
    return Got;
  }

private:
  // Polls in 100 ms slices so the loop waits for data instead of spinning on the nonblocking
  // descriptor. A read of 0 bytes ends the loop as the writer's close; a read of -1 (EAGAIN on a
  // nonblocking read, say) matches neither branch and the loop polls again. The deadline of 60
  // seconds bounds the loop when no writer ever comes.
  void ReadAll() {
    // The open failed: nothing is read and Got stays empty.
    if (Descriptor < 0)
      return;
    const auto Deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < Deadline) {
      pollfd Wait = {Descriptor, POLLIN, 0};
      // 0 is a timeout and a negative value a failed poll; both go round again until the deadline.
      if (poll(&Wait, 1, 100) <= 0)
        continue;
      char Buffer[256];
      const ssize_t Count = read(Descriptor, Buffer, sizeof Buffer);
      if (Count > 0)
        Got.append(Buffer, static_cast<std::size_t>(Count));
      else if (Count == 0)
        break; // the writer has closed it
    }
    // Closed here, on the reading thread, once no more reads can follow.
    close(Descriptor);
  }

  // The FIFO's read end, or -1 when the open failed.
  int Descriptor;
  // Filled only by the reading thread; read by others only after Finish has joined it.
  std::string Got;
  // Declared last so that it starts only after Descriptor and Got are built.
  std::thread Thread;
};

/// Runs Work in a thread; when it has not ended after 30 seconds (it is
/// blocked opening a FIFO: a loaded machine is slow, never that slow),
/// fails the test, opens the FIFOs in Release for reading so that it can
/// go on, and waits for it.
std::string WithinDeadline(const std::function<std::string()> &Work,
                           const std::vector<std::string> &Release) {
  // std::launch::async makes Work run on a thread of its own, so the wait below can time out while
  // Work is blocked.
  std::future<std::string> Done = std::async(std::launch::async, Work);
  if (Done.wait_for(std::chrono::seconds(30)) == std::future_status::ready)
    return Done.get();
  // Non-fatal, so the code below still unblocks Work and the test goes on to its other checks.
  ADD_FAILURE() << "writing blocked";
  // Opening a FIFO's read end lets a writer blocked in opening it for writing go on. The read ends
  // stay open until Work has ended, and what it writes into them is simply dropped.
  std::vector<int> Opened;
  for (const std::string &Fifo : Release)
    Opened.push_back(open(Fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  // Waits with no limit: Work can now finish.
  std::string Result = Done.get();
  for (const int Descriptor : Opened)
    if (Descriptor >= 0)
      close(Descriptor);
  return Result;
}

// The temporary stream truncates or creates Path (mode 0666 less the umask), writes Text without
// newline translation and closes at the end of the statement. A failure is not reported; tests
// that depend on the file read it back later.
void WriteFile(const std::string &Path, const std::string &Text) {
  std::ofstream(Path, std::ios::binary) << Text;
}

// lstat, so a symbolic link reports itself rather than the file it points to. The whole st_mode is
// returned, type bits included, which is why tests compare it with S_IFREG | mode; 0 when nothing
// stands at Path, which every S_IS test rejects.
mode_t ModeOf(const std::string &Path) {
  struct stat Info {};
  return lstat(Path.c_str(), &Info) == 0 ? Info.st_mode : 0;
}

/// The names in Folder that start with a full stop: the writer's new files.
std::vector<std::string> Leftovers(const std::string &Folder) {
  // Only the folder's own entries, not those of subfolders; directory_iterator lists neither "."
  // nor "..", so every Name has a first character.
  std::vector<std::string> Names;
  for (const auto &Entry : std::filesystem::directory_iterator(Folder)) {
    const std::string Name = Entry.path().filename().string();
    if (Name[0] == '.')
      Names.push_back(Name);
  }
  return Names;
}

// CheckTarget is run as for --csv. A refusal is recorded without ending the test, and the default
// OutputTarget is returned so the caller's later checks still run.
OutputTarget Checked(const std::string &Path) {
  OutputTarget Target;
  const Status Result = CheckTarget("--csv", Path, Target);
  EXPECT_TRUE(Result.IsOk()) << Result.Text();
  return Target;
}

/// Opens Target, writes a header, publishes, writes a row and closes, as
/// the CSV is written; the first failure's sentence, or empty.
std::string WriteRun(const OutputTarget &Target,
                     const std::string &Header = "pass,seconds\n",
                     const std::string &Row = "1,0.25\n") {
  // Each step runs only while all before it succeeded, so Result keeps the first failure. Close
  // runs in every case, so a failed run still gets the chance to remove its new file. Open's or a
  // write's failure wins over Close's; when all succeed the result is Close's text, which the
  // tests expect to be empty.
  OutputFile File;
  Status Result = File.Open(Target);
  if (Result.IsOk())
    Result = File.Append(Header);
  if (Result.IsOk())
    Result = File.Publish();
  if (Result.IsOk())
    Result = File.Append(Row);
  const Status Closed = File.Close();
  return !Result.IsOk() ? Result.Text() : Closed.Text();
}

// --- Checking a name before the run ---------------------------------------

TEST(CheckTargetTest, TellsWhatEachNameIs) {
  // An empty Path means the temporary folder could not be made.
  TemporaryFolder Folder("vexmor-output-file");
  ASSERT_FALSE(Folder.Path.empty());
  const std::string F = Folder.Path + "/";
  WriteFile(F + "old.csv", "old\n");
  // A link to an existing file: expected to be written through, Direct, never replaced by a new
  // file.
  ASSERT_EQ(symlink((F + "old.csv").c_str(), (F + "link.csv").c_str()), 0);
  // A FIFO with no reader: the check must tell what it is without waiting on it.
  ASSERT_EQ(mkfifo((F + "fifo").c_str(), 0600), 0);
  const struct {
    std::string Path;
    TargetKind Kind;
  } Cases[] = {
      {"-", TargetKind::StandardOutput},
      {F + "new.csv", TargetKind::Replaced},
      {F + "old.csv", TargetKind::Replaced},
      {F + "link.csv", TargetKind::Direct},
      {"/dev/null", TargetKind::Direct},
      {"/dev/stdout", TargetKind::Direct},
      {F + "fifo", TargetKind::Direct},
  };
  // Each case also checks that Path is kept exactly as given, "-" included.
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.Path);
    OutputTarget Target;
    const Status Result = CheckTarget("--csv", Case.Path, Target);
    ASSERT_TRUE(Result.IsOk()) << Result.Text();
    EXPECT_EQ(Target.Kind, Case.Kind);
    EXPECT_EQ(Target.Path, Case.Path);
  }
}

// Every case is checked for --svg and must name the option and the path in its sentence. "sub/.."
// resolves to the folder itself; "none/" ends in a slash though nothing stands there, so it is
// said to name a folder; "plain/run.svg" puts a regular file where a folder must be.
TEST(CheckTargetTest, RefusesANameThatCannotBeWritten) {
  TemporaryFolder Folder("vexmor-output-file");
  ASSERT_FALSE(Folder.Path.empty());
  const std::string F = Folder.Path + "/";
  ASSERT_EQ(mkdir((F + "sub").c_str(), 0700), 0);
  WriteFile(F + "plain", "");
  ASSERT_EQ(symlink((F + "sub").c_str(), (F + "to-folder").c_str()), 0);
  ASSERT_EQ(symlink((F + "none").c_str(), (F + "dangling").c_str()), 0);
  // A socket: bound once, then left in the folder.
  const std::string Socket = F + "socket";
  // Zeroed so sun_path ends in a terminator; the ASSERT_LT below makes sure the path and its
  // terminator fit.
  sockaddr_un Address = {};
  Address.sun_family = AF_UNIX;
  ASSERT_LT(Socket.size(), sizeof Address.sun_path);
  std::memcpy(Address.sun_path, Socket.c_str(), Socket.size() + 1);
  const int Bound = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(Bound, 0);
  ASSERT_EQ(
      bind(Bound, reinterpret_cast<const sockaddr *>(&Address), sizeof Address),
      0);
  // Closing the socket leaves its name in the folder: a socket file that nothing listens on.
  close(Bound);

  const struct {
    std::string Path;
    std::string Sentence;
  } Cases[] = {
      {"", "--svg: the file name is empty"},
      {Folder.Path, "--svg " + Folder.Path + ": is a folder, not a file"},
      {F + "sub/", "--svg " + F + "sub/: is a folder, not a file"},
      {F + "sub/..", "--svg " + F + "sub/..: is a folder, not a file"},
      {F + "none/", "--svg " + F + "none/: names a folder, not a file"},
      {F + "missing/run.svg", "--svg " + F + "missing/run.svg: the folder " +
                                  F + "missing does not exist"},
      {F + "plain/run.svg",
       "--svg " + F + "plain/run.svg: " + F + "plain is not a folder"},
      {Socket, "--svg " + Socket + ": is a socket, which cannot be opened"},
      {F + "to-folder",
       "--svg " + F + "to-folder: is a symbolic link to a folder"},
      {F + "dangling",
       "--svg " + F +
           "dangling: is a symbolic link vexmor-log cannot follow (it "
           "creates nothing through a link): No such file or directory"},
  };
  // Each case must be refused, with exactly the expected sentence.
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.Path);
    OutputTarget Target;
    const Status Result = CheckTarget("--svg", Case.Path, Target);
    EXPECT_FALSE(Result.IsOk());
    EXPECT_EQ(Result.Text(), Case.Sentence);
  }
}

// stdout is flushed before descriptor 1 is closed so buffered output is not lost, and 1 is
// restored right after the check, before any EXPECT, so the test's own output has somewhere to go.
TEST(CheckTargetTest, RefusesStandardOutputWhenItIsNotOpen) {
  std::fflush(stdout);
  const int Saved = dup(1);
  ASSERT_GE(Saved, 0);
  close(1);
  OutputTarget Target;
  const Status Result = CheckTarget("--csv", "-", Target);
  dup2(Saved, 1);
  close(Saved);
  // EBADF's text: the check looks at descriptor 1 itself.
  EXPECT_EQ(Result.Text(), "--csv -: standard output: Bad file descriptor");
}

// Put into the table as Access: every check is refused with EACCES, whatever the path or the mode
// asked for.
int RefuseAccess(const char *, int) {
  errno = EACCES;
  return -1;
}

// access(2) with the effective ids says yes to root everywhere but on a
// read-only file system: the refusal comes from the table.
TEST(CheckTargetTest, RefusesWhatTheEffectiveIdsMayNotWrite) {
  // The guard puts the table back when the test ends, so the refusing Access reaches no other
  // test.
  TemporaryFolder Folder("vexmor-output-file");
  ASSERT_FALSE(Folder.Path.empty());
  const TableGuard Guard;
  System().Access = RefuseAccess;
  // A new name is refused at its folder, an existing device at the file itself; both carry
  // EACCES's text.
  const struct {
    std::string Path;
    std::string Sentence;
  } Cases[] = {
      {Folder.Path + "/run.svg", "--svg " + Folder.Path +
                                     "/run.svg: cannot write in the folder " +
                                     Folder.Path + ": Permission denied"},
      {"/dev/null", "--svg /dev/null: cannot write it: Permission denied"},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.Path);
    OutputTarget Target;
    EXPECT_EQ(CheckTarget("--svg", Case.Path, Target).Text(), Case.Sentence);
  }
}

// The folder's mode 0555 gives no one the right to write in it unless the effective ids override
// modes. faccessat with AT_EACCESS asks with the effective ids; when they may write anyway, the
// test skips, since the refusal it looks for cannot happen.
TEST(CheckTargetTest, RefusesAFolderThisUserCannotWriteIn) {
  TemporaryFolder Folder("vexmor-output-file");
  ASSERT_FALSE(Folder.Path.empty());
  const std::string Locked = Folder.Path + "/locked";
  ASSERT_EQ(mkdir(Locked.c_str(), 0555), 0);
  if (faccessat(AT_FDCWD, Locked.c_str(), W_OK, AT_EACCESS) == 0)
    GTEST_SKIP() << "the effective ids may write in a folder of mode 0555 "
                    "(root): the refusal is checked through the table";
  OutputTarget Target;
  EXPECT_EQ(CheckTarget("--svg", Locked + "/run.svg", Target).Text(),
            "--svg " + Locked + "/run.svg: cannot write in the folder " +
                Locked + ": Permission denied");
}

// A read-only file system refuses even root: a tmpfs mounted read-only in
// a child's own mount namespace, where the machine allows one.
TEST(CheckTargetTest, RefusesAFolderOnAReadOnlyFileSystem) {
  // The child reports through the pipe: "+" then CheckTarget's sentence, or "-" then why the
  // machine cannot give a read-only folder. fflush(nullptr) before fork keeps buffered output from
  // being written twice, once by each process.
  TemporaryFolder Folder("vexmor-output-file");
  ASSERT_FALSE(Folder.Path.empty());
  int Pipe[2];
  ASSERT_EQ(pipe(Pipe), 0);
  std::fflush(nullptr);
  const pid_t Child = fork();
  ASSERT_GE(Child, 0);
  if (Child == 0) {
    close(Pipe[0]);
    std::string Said;
    // A mount namespace of its own keeps the child's mounts out of the parent's view. Mounts are
    // made private first so the read-only tmpfs does not spread to other namespaces; the tmpfs
    // then hides the folder, read-only, in the child alone.
    if (unshare(CLONE_NEWNS) != 0)
      Said = std::string("-no mount namespace of its own (unshare: ") +
             std::strerror(errno) + ")";
    else if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
             mount("vexmor-read-only", Folder.Path.c_str(), "tmpfs", MS_RDONLY,
                   nullptr) != 0)
      Said = std::string("-no read-only tmpfs (mount: ") +
             std::strerror(errno) + ")";
    else {
      OutputTarget Target;
      Said =
          "+" + CheckTarget("--svg", Folder.Path + "/run.svg", Target).Text();
    }
    // _exit ends the child without destructors, so its copy of Folder does not remove the folder
    // the parent still owns. Exit status 0 means the whole message went into the pipe.
    const ssize_t Written = write(Pipe[1], Said.data(), Said.size());
    _exit(Written == static_cast<ssize_t>(Said.size()) ? 0 : 1);
  }
  // With the parent's copy of the write end closed, read returns 0 once the child has ended,
  // ending the loop.
  close(Pipe[1]);
  std::string Said;
  char Buffer[512];
  ssize_t Count = 0;
  while ((Count = read(Pipe[0], Buffer, sizeof Buffer)) > 0)
    Said.append(Buffer, static_cast<std::size_t>(Count));
  close(Pipe[0]);
  int Ended = 0;
  // Reaping the child; an exit other than 0 means its message may be cut short.
  ASSERT_EQ(waitpid(Child, &Ended, 0), Child);
  ASSERT_TRUE(WIFEXITED(Ended) && WEXITSTATUS(Ended) == 0);
  ASSERT_FALSE(Said.empty());
  // The machine cannot give a read-only mount: skip, with the child's reason.
  if (Said[0] == '-')
    GTEST_SKIP() << Said.substr(1);
  EXPECT_EQ(Said.substr(1), "--svg " + Folder.Path +
                                "/run.svg: cannot write in the folder " +
                                Folder.Path + ": Read-only file system");
}

// Each pair is checked both ways round, so SameTarget must agree whichever argument comes first.
// The same file is found under "." and "..", through a link to a folder, through a hard link and
// through a symbolic link to a file; names that differ only in extension or folder are different
// files.
TEST(SameTargetTest, FindsOneFileGivenTwice) {
  TemporaryFolder Folder("vexmor-output-file");
  ASSERT_FALSE(Folder.Path.empty());
  const std::string F = Folder.Path + "/";
  ASSERT_EQ(mkdir((F + "a").c_str(), 0700), 0);
  ASSERT_EQ(mkdir((F + "a/sub").c_str(), 0700), 0);
  ASSERT_EQ(mkdir((F + "b").c_str(), 0700), 0);
  ASSERT_EQ(symlink((F + "a").c_str(), (F + "to-a").c_str()), 0);
  WriteFile(F + "a/old.svg", "old\n");
  ASSERT_EQ(link((F + "a/old.svg").c_str(), (F + "b/hard.svg").c_str()), 0);
  ASSERT_EQ(symlink((F + "a/old.svg").c_str(), (F + "a/soft.svg").c_str()), 0);
  const struct {
    std::string A, B;
    bool Same;
  } Cases[] = {
      {"-", "-", true},
      {F + "a/run.svg", F + "a/./run.svg", true},
      {F + "a/run.svg", F + "a/sub/../run.svg", true},
      {F + "a/run.svg", F + "to-a/run.svg", true},
      {F + "a/old.svg", F + "a/./old.svg", true},
      {F + "a/old.svg", F + "b/hard.svg", true},
      {"/dev/null", "/dev/null", true},
      {F + "a/run.csv", F + "a/run.svg", false},
      {F + "a/run.svg", F + "b/run.svg", false},
      // The link is written through: one file.
      {F + "a/soft.svg", F + "a/old.svg", true},
      {"-", F + "a/run.svg", false},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.A + " and " + Case.B);
    const OutputTarget A = Checked(Case.A);
    const OutputTarget B = Checked(Case.B);
    EXPECT_EQ(SameTarget(A, B), Case.Same);
    EXPECT_EQ(SameTarget(B, A), Case.Same);
  }
}

// vexmor-log --csv - --svg run.svg > run.svg: the chart would be renamed
// over the file the CSV goes into.
TEST(SameTargetTest, FindsTheFileStandardOutputIsOpenOn) {
  // Standard output is checked while descriptor 1 is open on run.svg, so the target records the
  // file 1 was open on at the check. After the guard restores 1, SameTarget still finds that file
  // under its name, and finds run.csv different.
  TemporaryFolder Folder("vexmor-output-file");
  ASSERT_FALSE(Folder.Path.empty());
  const std::string Path = Folder.Path + "/run.svg";
  const int Descriptor =
      open(Path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(Descriptor, 0);
  OutputTarget Output;
  {
    const StandardOutputGuard Redirected(Descriptor);
    Output = Checked("-");
  }
  close(Descriptor);
  EXPECT_TRUE(SameTarget(Output, Checked(Path)));
  EXPECT_FALSE(SameTarget(Output, Checked(Folder.Path + "/run.csv")));
}

// --- Replacing a name ------------------------------------------------------

TEST(OutputFileTest, PublishesOnceTheHeaderIsInThenGoesOnWriting) {
  // Before Publish, writes go to the new file and the name still shows the older run; Publish puts
  // the new file at the name. Each later Append shows in the file at once, with no buffering left
  // for Close, and a second Publish changes nothing.
  TemporaryFolder Folder("vexmor-output-file");
  ASSERT_FALSE(Folder.Path.empty());
  const std::string Path = Folder.Path + "/run.csv";
  WriteFile(Path, "an older run\n");
  OutputFile File;
  ASSERT_TRUE(File.Open(Checked(Path)).IsOk());
  ASSERT_TRUE(File.Append("header\n").IsOk());
  EXPECT_EQ(ReadWholeFile(Path), "an older run\n"); // not yet published
  ASSERT_TRUE(File.Publish().IsOk());
  EXPECT_EQ(ReadWholeFile(Path), "header\n");
  ASSERT_TRUE(File.Append("1\n").IsOk());
  EXPECT_EQ(ReadWholeFile(Path), "header\n1\n"); // each row at once
  ASSERT_TRUE(File.Publish().IsOk());            // a second time: nothing
  ASSERT_TRUE(File.Append("2\n").IsOk());
  ASSERT_TRUE(File.Close().IsOk());
  EXPECT_EQ(ReadWholeFile(Path), "header\n1\n2\n");
  EXPECT_TRUE(S_ISREG(ModeOf(Path)));
  EXPECT_TRUE(Leftovers(Folder.Path).empty());
}

/// The calls that make a file durable, in the order they came.
std::vector<std::string> SyncCalls;

// The overrides record each fsync and rename, telling a folder's fsync from a file's by fstat on
// the descriptor, then call the real ones. The expected order is the file's data made durable,
// then the rename, then the folder's entry. SyncCalls is global because captureless lambdas are
// what convert to the table's function pointers.
TEST(OutputFileTest, ItsDataReachesTheDiskBeforeTheRenameAndItsNameAfter) {
  TemporaryFolder Folder("vexmor-output-file");
  ASSERT_FALSE(Folder.Path.empty());
  const TableGuard Restored;
  SyncCalls.clear();
  System().Fsync = [](int Descriptor) {
    struct stat Info {};
    fstat(Descriptor, &Info);
    SyncCalls.push_back(S_ISDIR(Info.st_mode) ? "fsync folder" : "fsync file");
    return RealSystem().Fsync(Descriptor);
  };
  System().Rename = [](const char *From, const char *To) {
    SyncCalls.push_back("rename");
    return RealSystem().Rename(From, To);
  };
  const std::string Path = Folder.Path + "/run.prom";
  EXPECT_EQ(WriteRun(Checked(Path)), "");
  EXPECT_EQ(SyncCalls,
            (std::vector<std::string>{"fsync file", "rename", "fsync folder"}));

  // A file whose data cannot be made durable replaces nothing.
  WriteFile(Path, "the last run\n");
  // From here every fsync fails with EIO: Publish must report it, the name must keep the last run,
  // and Close must still remove the new file.
  System().Fsync = [](int) {
    errno = EIO;
    return -1;
  };
  OutputFile File;
  ASSERT_TRUE(File.Open(Checked(Path)).IsOk());
  ASSERT_TRUE(File.Append("a new run\n").IsOk());
  EXPECT_EQ(File.Publish().Text(),
            "cannot write " + Path + ": " + std::strerror(EIO));
  EXPECT_TRUE(File.Close().IsOk());
  EXPECT_EQ(ReadWholeFile(Path), "the last run\n");
  EXPECT_TRUE(Leftovers(Folder.Path).empty());
}

// An existing file's permission bits are kept whatever the umask, except set-user-ID and
// set-group-ID, dropped: 06755 becomes 0755. A new file takes 0666 less the umask: 022 gives 0644,
// 077 gives 0600, 0 gives 0666. For a link, the file it points to keeps its own 0600.
TEST(OutputFileTest, KeepsAnExistingFilesModeElseTakesTheUmasks) {
  const struct {
    const char *Name;
    mode_t Existing; ///< 0: no file there
    bool Link;       ///< the name is a link to a file of mode Existing
    mode_t Umask;
    mode_t Expected;
  } Cases[] = {
      {"0640 under 022", 0640, false, 022, 0640},
      {"0640 under 077", 0640, false, 077, 0640},
      {"0604 under 077", 0604, false, 077, 0604},
      {"0666 under 022", 0666, false, 022, 0666},
      {"setuid and setgid dropped", 06755, false, 022, 0755},
      {"new under 022", 0, false, 022, 0644},
      {"new under 077", 0, false, 077, 0600},
      {"new under 0", 0, false, 0, 0666},
      {"a link to a 0600 file, under 022", 0600, true, 022, 0600},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TemporaryFolder Folder("vexmor-output-file");
    ASSERT_FALSE(Folder.Path.empty());
    const std::string Path = Folder.Path + "/run.csv";
    // In the link case the file stands at "other" and Path is the link to it; the mode is read at
    // the file, since lstat on the link would report the link.
    const std::string Existing = Case.Link ? Folder.Path + "/other" : Path;
    if (Case.Existing != 0) {
      WriteFile(Existing, "old\n");
      ASSERT_EQ(chmod(Existing.c_str(), Case.Existing), 0);
    }
    if (Case.Link) {
      ASSERT_EQ(symlink(Existing.c_str(), Path.c_str()), 0);
    }
    // Set after the files are made, so only the writer's new file is made under Case.Umask.
    const UmaskGuard Mask(Case.Umask);
    EXPECT_EQ(WriteRun(Checked(Path)), "");
    // S_IFREG in the expected value also checks that a regular file, not something else, stands at
    // the name.
    EXPECT_EQ(ModeOf(Existing), S_IFREG | Case.Expected);
  }
}

// The link stays a link, and the file it names now holds only the new run: the longer older text
// is cut away, with none of its tail left behind.
TEST(OutputFileTest, WritesThroughALinkAsOpenDoesNeverReplacingIt) {
  TemporaryFolder Folder("vexmor-output-file");
  ASSERT_FALSE(Folder.Path.empty());
  const std::string Path = Folder.Path + "/run.csv";
  const std::string Named = Folder.Path + "/named";
  WriteFile(Named, "a longer older run, all of it replaced\n");
  ASSERT_EQ(symlink(Named.c_str(), Path.c_str()), 0);
  EXPECT_EQ(WriteRun(Checked(Path)), "");
  EXPECT_TRUE(S_ISLNK(ModeOf(Path)));
  EXPECT_EQ(ReadWholeFile(Named), "pass,seconds\n1,0.25\n");
  EXPECT_TRUE(Leftovers(Folder.Path).empty());
}

// The old writer wrote "FILE.part", a name anyone could plant something at.
TEST(OutputFileTest, FollowsAndWaitsForNothingPlantedBesideTheName) {
  // A link or a FIFO planted at run.csv.part must not be followed, opened or waited on.
  // WithinDeadline opens both FIFOs for reading if the write blocks, so that a blocked writer
  // fails the test instead of hanging it; afterwards the victim, the FIFO and the planted entry
  // must all be as they were.
  const struct {
    const char *Name;
    bool Fifo;
    const char *LinkTo; ///< for a link: "victim" or "fifo" in the folder
  } Cases[] = {
      {"a link to another file", false, "victim"},
      {"a link to a FIFO", false, "fifo"},
      {"a FIFO", true, nullptr},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TemporaryFolder Folder("vexmor-output-file");
    ASSERT_FALSE(Folder.Path.empty());
    const std::string F = Folder.Path + "/";
    const std::string Path = F + "run.csv";
    const std::string Planted = Path + ".part";
    WriteFile(F + "victim", "not to be touched\n");
    ASSERT_EQ(mkfifo((F + "fifo").c_str(), 0600), 0);
    if (Case.Fifo) {
      ASSERT_EQ(mkfifo(Planted.c_str(), 0600), 0);
    } else {
      ASSERT_EQ(symlink((F + Case.LinkTo).c_str(), Planted.c_str()), 0);
    }

    const OutputTarget Target = Checked(Path);
    EXPECT_EQ(
        WithinDeadline([&] { return WriteRun(Target); }, {Planted, F + "fifo"}),
        "");
    // Not read unless regular: a FIFO there would block the reading.
    ASSERT_TRUE(S_ISREG(ModeOf(Path)));
    EXPECT_EQ(ReadWholeFile(Path), "pass,seconds\n1,0.25\n");
    EXPECT_EQ(ReadWholeFile(F + "victim"), "not to be touched\n");
    EXPECT_TRUE(S_ISFIFO(ModeOf(F + "fifo")));
    EXPECT_TRUE(Case.Fifo ? S_ISFIFO(ModeOf(Planted))
                          : S_ISLNK(ModeOf(Planted)));
  }
}

/// getrandom as a counter: every byte of the Nth call is N.
unsigned char NextRandom = 0;
// Fills the whole buffer with NextRandom, then counts up; the unsigned char wraps from 255 to 0.
// The flags are ignored and every call succeeds.
ssize_t CountingRandom(void *Buffer, std::size_t Size, unsigned) {
  std::memset(Buffer, NextRandom++, Size);
  return static_cast<ssize_t>(Size);
}

/// The new file's name Open makes when getrandom next gives First.
std::string NewFileName(const OutputTarget &Target, unsigned char First) {
  // The File is destroyed on return without being published, which removes its new file, so the
  // name is free again for a test to plant something at.
  NextRandom = First;
  OutputFile File;
  EXPECT_TRUE(File.Open(Target).IsOk());
  return File.UnpublishedPath();
}

// Were the names guessable after all, what is planted at them is skipped.
TEST(OutputFileTest, SkipsANewFileNameThatIsTakenAndFollowsNothingThere) {
  // The names drawn with first bytes 0 and 1 get a link to the victim and a FIFO. With NextRandom
  // back at 0, the writer's first name meets the link and its second the FIFO; it must skip both,
  // following and waiting for neither, and write under a third name.
  TemporaryFolder Folder("vexmor-output-file");
  ASSERT_FALSE(Folder.Path.empty());
  const std::string Path = Folder.Path + "/run.csv";
  const std::string Victim = Folder.Path + "/victim";
  WriteFile(Victim, "not to be touched\n");
  const TableGuard Guard;
  System().GetRandom = CountingRandom;
  const OutputTarget Target = Checked(Path);
  const std::string First = NewFileName(Target, 0);
  const std::string Second = NewFileName(Target, 1);
  ASSERT_NE(First, Second);
  // rfind at position 0 is a starts-with test: the new name is the target's name after a full
  // stop, then a full stop, in the same folder.
  EXPECT_EQ(First.rfind(Folder.Path + "/.run.csv.", 0), 0U) << First;
  ASSERT_EQ(symlink(Victim.c_str(), First.c_str()), 0);
  ASSERT_EQ(mkfifo(Second.c_str(), 0600), 0);

  NextRandom = 0;
  EXPECT_EQ(WithinDeadline([&] { return WriteRun(Target); }, {Second}), "");
  ASSERT_TRUE(S_ISREG(ModeOf(Path)));
  EXPECT_EQ(ReadWholeFile(Path), "pass,seconds\n1,0.25\n");
  EXPECT_EQ(ReadWholeFile(Victim), "not to be touched\n");
  EXPECT_TRUE(S_ISLNK(ModeOf(First)));
  EXPECT_TRUE(S_ISFIFO(ModeOf(Second)));
}

// Every byte 7 on every call: each attempt at a new name gives the same name.
ssize_t SameRandom(void *Buffer, std::size_t Size, unsigned) {
  std::memset(Buffer, 7, Size);
  return static_cast<ssize_t>(Size);
}

// With every attempt drawing the same name and a FIFO planted at it, the writer runs out of tries
// and reports EEXIST's text; the FIFO must still stand and be the only entry that starts with a
// full stop.
TEST(OutputFileTest, GivesUpWhenEveryNewFileNameIsTaken) {
  TemporaryFolder Folder("vexmor-output-file");
  ASSERT_FALSE(Folder.Path.empty());
  const std::string Path = Folder.Path + "/run.csv";
  const TableGuard Guard;
  System().GetRandom = SameRandom;
  const OutputTarget Target = Checked(Path);
  std::string Taken;
  {
    // Scoped so the File is destroyed, freeing the name it made before the FIFO is put there.
    OutputFile File;
    ASSERT_TRUE(File.Open(Target).IsOk());
    Taken = File.UnpublishedPath();
  }
  ASSERT_EQ(mkfifo(Taken.c_str(), 0600), 0);
  EXPECT_EQ(WithinDeadline([&] { return WriteRun(Target); }, {Taken}),
            "cannot create a new file for " + Path + " in " + Folder.Path +
                ": File exists");
  EXPECT_TRUE(S_ISFIFO(ModeOf(Taken)));
  EXPECT_EQ(Leftovers(Folder.Path),
            std::vector<std::string>{".run.csv.HHHHHHHH"});
}

// An unpublished file must go whether the run ends by Close or by the destructor: the older file
// stays as it was, and no file appears at the name when none stood there.
TEST(OutputFileTest, LeavesNothingBehindUnpublished) {
  const struct {
    const char *Name;
    bool Existing; ///< an older run.csv stands at the name
    bool ByDestructor;
  } Cases[] = {
      {"closed", false, false},
      {"destroyed", false, true},
      {"closed, an older file there", true, false},
      {"destroyed, an older file there", true, true},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TemporaryFolder Folder("vexmor-output-file");
    ASSERT_FALSE(Folder.Path.empty());
    const std::string Path = Folder.Path + "/run.csv";
    if (Case.Existing)
      WriteFile(Path, "an older run\n");
    {
      OutputFile File;
      ASSERT_TRUE(File.Open(Checked(Path)).IsOk());
      ASSERT_TRUE(File.Append("header\n").IsOk());
      // Exactly one entry starting with a full stop: the unpublished new file.
      EXPECT_EQ(Leftovers(Folder.Path).size(), 1U);
      if (!Case.ByDestructor) {
        EXPECT_TRUE(File.Close().IsOk());
      }
    }
    EXPECT_TRUE(Leftovers(Folder.Path).empty());
    EXPECT_EQ(std::filesystem::exists(Path), Case.Existing);
    if (Case.Existing) {
      EXPECT_EQ(ReadWholeFile(Path), "an older run\n");
    }
  }
}

// --- Devices, FIFOs and standard output, written in place -----------------

TEST(OutputFileTest, WritesADeviceInPlace) {
  // Devices are written in place: /dev/full fails every write with ENOSPC, and the name must still
  // be a character device afterwards, never replaced.
  const struct {
    const char *Path;
    std::string Failure;
  } Cases[] = {
      {"/dev/null", ""},
      {"/dev/full", "cannot write /dev/full: No space left on device"},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.Path);
    const OutputTarget Target = Checked(Case.Path);
    EXPECT_EQ(Target.Kind, TargetKind::Direct);
    EXPECT_EQ(WriteRun(Target), Case.Failure);
    EXPECT_TRUE(S_ISCHR(ModeOf(Case.Path)));
  }
}

// The reader opens the FIFO before WriteRun, so the writer's open does not wait; Finish returns
// once the writer has closed. No new file is made beside a FIFO.
TEST(OutputFileTest, WritesAFifoInPlaceForItsReader) {
  TemporaryFolder Folder("vexmor-output-file");
  ASSERT_FALSE(Folder.Path.empty());
  const std::string Fifo = Folder.Path + "/run.csv";
  ASSERT_EQ(mkfifo(Fifo.c_str(), 0600), 0);
  const OutputTarget Target = Checked(Fifo);
  FifoReader Reader(Fifo);
  EXPECT_EQ(WriteRun(Target), "");
  EXPECT_EQ(Reader.Finish(), "pass,seconds\n1,0.25\n");
  EXPECT_TRUE(S_ISFIFO(ModeOf(Fifo)));
  EXPECT_TRUE(Leftovers(Folder.Path).empty());
}

// The FIFO checked earlier is swapped for a regular file before the write: the open is refused and
// that file keeps its text. A link to /dev/null in its place is refused with ELOOP's text instead
// of being followed.
TEST(OutputFileTest, RefusesADeviceOrFifoThatChangedSinceItWasChecked) {
  TemporaryFolder Folder("vexmor-output-file");
  ASSERT_FALSE(Folder.Path.empty());
  const std::string Path = Folder.Path + "/run.csv";
  ASSERT_EQ(mkfifo(Path.c_str(), 0600), 0);
  const OutputTarget Target = Checked(Path);
  // A regular file in its place (a hard link to someone's file, say).
  ASSERT_EQ(unlink(Path.c_str()), 0);
  WriteFile(Path, "someone's file\n");
  EXPECT_EQ(WriteRun(Target), "cannot open " + Path +
                                  ": it is no longer the file that was "
                                  "checked");
  EXPECT_EQ(ReadWholeFile(Path), "someone's file\n");
  // A link in its place is not followed.
  ASSERT_EQ(unlink(Path.c_str()), 0);
  ASSERT_EQ(symlink("/dev/null", Path.c_str()), 0);
  EXPECT_EQ(WriteRun(Target),
            "cannot open " + Path + ": Too many levels of symbolic links");
}

// fcntl F_GETFD fails with EBADF on a closed descriptor; it is called while 1 still points at the
// file, before the guard restores it, so a Close that closed 1 would show here.
TEST(OutputFileTest, WritesStandardOutputAndLeavesItOpen) {
  TemporaryFolder Folder("vexmor-output-file");
  ASSERT_FALSE(Folder.Path.empty());
  const std::string Path = Folder.Path + "/stdout";
  const int Descriptor =
      open(Path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(Descriptor, 0);
  std::string Written;
  bool StillOpen = false;
  {
    const StandardOutputGuard Redirected(Descriptor);
    Written = WriteRun(Checked("-"));
    StillOpen = fcntl(1, F_GETFD) != -1;
  }
  close(Descriptor);
  EXPECT_EQ(Written, "");
  EXPECT_TRUE(StillOpen);
  EXPECT_EQ(ReadWholeFile(Path), "pass,seconds\n1,0.25\n");
}

// --- Failures ---------------------------------------------------------------

/// write(2) as on a disk that fills part way through the next write: half
/// of it goes out, then ENOSPC.
bool HalfWritten = false;
// Only the first call with more than one byte writes, and only Size / 2 of them through the real
// write; each call after that fails with ENOSPC. For "1,0.25\n", 7 bytes, the first call writes 3,
// "1,0", and the rest fails.
ssize_t HalfThenNoSpace(int Descriptor, const void *Data, std::size_t Size) {
  if (!HalfWritten && Size > 1) {
    HalfWritten = true;
    return RealSystem().Write(Descriptor, Data, Size / 2);
  }
  errno = ENOSPC;
  return -1;
}

// Stands for a file that cannot be cut back: every call fails with EPERM.
int FailFtruncate(int, off_t) {
  errno = EPERM;
  return -1;
}

// Each case writes "1,0" of "1,0.25\n" before ENOSPC. A new file and standard output opened to
// append are cut back to before the row, leaving "header\n2,0.5\n"; a failing cut keeps "1,0" and
// says so after the ENOSPC; a pipe keeps what already went out. The row after the failure is
// written as usual.
TEST(OutputFileTest, CutsAWriteThatFailsPartWayBackWhereTheFileAllowsIt) {
  enum class Kind { NewFile, StandardOutput, Pipe };
  const struct {
    const char *Name;
    Kind Where;
    bool CutFails;
    const char *Cut;  ///< what the failure says of the cut, after the ENOSPC
    const char *Kept; ///< the file's bytes after those it had before
  } Cases[] = {
      {"a new file", Kind::NewFile, false, "", "header\n2,0.5\n"},
      {"standard output on a file opened to append", Kind::StandardOutput,
       false, "", "header\n2,0.5\n"},
      {"a file that cannot be cut", Kind::NewFile, true,
       " (and cannot cut it back: Operation not permitted)",
       "header\n1,02,0.5\n"},
      {"a pipe, where what went out is gone", Kind::Pipe, false, "",
       "header\n1,02,0.5\n"},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TemporaryFolder Folder("vexmor-output-file");
    ASSERT_FALSE(Folder.Path.empty());
    const std::string Path = Folder.Path + "/run.csv";
    const bool Standard = Case.Where == Kind::StandardOutput;
    std::string Before;
    int Appending = -1;
    // The file already holds the shell's text and is opened to append, as a shell's >> opens it;
    // cutting back must never reach into those bytes.
    if (Standard) {
      Before = "what the shell wrote\n";
      WriteFile(Path, Before);
      Appending = open(Path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
      ASSERT_GE(Appending, 0);
    }
    if (Case.Where == Kind::Pipe) {
      ASSERT_EQ(mkfifo(Path.c_str(), 0600), 0);
    }
    const OutputTarget Target = Checked(Standard ? "-" : Path);
    std::optional<FifoReader> Reader;
    // Emplaced before Open so the writer's open of the FIFO finds a reader.
    if (Case.Where == Kind::Pipe)
      Reader.emplace(Path);
    std::vector<std::string> Said;
    {
      // Declared before File, so File is destroyed first, while descriptor 1 still points at the
      // file.
      std::optional<StandardOutputGuard> Redirected;
      if (Standard)
        Redirected.emplace(Appending);
      OutputFile File;
      Said.push_back(File.Open(Target).Text());
      Said.push_back(File.Append("header\n").Text());
      Said.push_back(File.Publish().Text());
      {
        // The guard covers only the failing Append; the next Append and Close use the real calls
        // again.
        const TableGuard Guard;
        HalfWritten = false;
        System().Write = HalfThenNoSpace;
        if (Case.CutFails)
          System().Ftruncate = FailFtruncate;
        Said.push_back(File.Append("1,0.25\n").Text());
      }
      Said.push_back(File.Append("2,0.5\n").Text());
      Said.push_back(File.Close().Text());
    }
    if (Appending >= 0)
      close(Appending);
    const std::string Failure = "cannot write " +
                                (Standard ? "standard output" : Path) +
                                ": No space left on device" + Case.Cut;
    // Only the fourth result, the failed Append, has text: the failure does not stop the rows
    // after it.
    EXPECT_EQ(Said, (std::vector<std::string>{"", "", "", Failure, "", ""}));
    // For the pipe, Finish waits until the writer has closed it.
    EXPECT_EQ(Reader ? Reader->Finish() : ReadWholeFile(Path),
              Before + Case.Kept);
  }
}

// Every write fails with EIO.
ssize_t FailWrite(int, const void *, std::size_t) {
  errno = EIO;
  return -1;
}
// The descriptor is really closed before EIO is reported, so a failed close does not leave it
// open.
int CloseThenFail(int Descriptor) {
  RealSystem().Close(Descriptor);
  errno = EIO;
  return -1;
}
// EXDEV: as when the new file and the name are on different file systems.
int FailRename(const char *, const char *) {
  errno = EXDEV;
  return -1;
}
// Every open fails with EACCES, the new file's included.
int FailOpen(const char *, int, mode_t) {
  errno = EACCES;
  return -1;
}
// Setting the new file's mode fails with EPERM.
int FailFchmod(int, mode_t) {
  errno = EPERM;
  return -1;
}
// ENOSYS: as when getrandom does not exist on the kernel.
ssize_t FailRandom(void *, std::size_t, unsigned) {
  errno = ENOSYS;
  return -1;
}

// Each case starts from an older run at the name, with SameRandom so the new file's name, and so
// the fchmod sentence, is known. Every failure must name the path and carry the system's text, and
// no new file may be left behind.
TEST(OutputFileTest, SaysEveryFailureWithThePathAndTheSystemsText) {
  TemporaryFolder Folder("vexmor-output-file");
  ASSERT_FALSE(Folder.Path.empty());
  const std::string F = Folder.Path + "/";
  const std::string Path = F + "run.csv";
  const struct {
    const char *Name;
    void (*Override)(SystemCalls &);
    std::string Sentence;
  } Cases[] = {
      {"write", [](SystemCalls &Calls) { Calls.Write = FailWrite; },
       "cannot write " + Path + ": Input/output error"},
      {"close", [](SystemCalls &Calls) { Calls.Close = CloseThenFail; },
       "cannot write " + Path + ": Input/output error"},
      {"rename", [](SystemCalls &Calls) { Calls.Rename = FailRename; },
       "cannot replace " + Path + ": Invalid cross-device link"},
      {"open", [](SystemCalls &Calls) { Calls.Open = FailOpen; },
       "cannot create a new file for " + Path + " in " + Folder.Path +
           ": Permission denied"},
      // SameRandom's sevens make the name's eight Hs.
      {"fchmod", [](SystemCalls &Calls) { Calls.Fchmod = FailFchmod; },
       "cannot set the mode of " + F + ".run.csv.HHHHHHHH" +
           ": Operation not permitted"},
      {"getrandom", [](SystemCalls &Calls) { Calls.GetRandom = FailRandom; },
       "cannot make a new file's name for " + Path +
           ": Function not implemented"},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    WriteFile(Path, "an older run\n");
    const OutputTarget Target = Checked(Path);
    std::string Said;
    {
      const TableGuard Guard;
      System().GetRandom = SameRandom;
      Case.Override(System());
      Said = WriteRun(Target);
    }
    EXPECT_EQ(Said, Case.Sentence);
    EXPECT_TRUE(Leftovers(Folder.Path).empty());
    // Published before the close failed; kept otherwise.
    EXPECT_EQ(ReadWholeFile(Path), std::string(Case.Name) == "close"
                                       ? "pass,seconds\n1,0.25\n"
                                       : "an older run\n");
  }
}

// --- What killed runs left beside a target --------------------------------

TEST(AbandonedFilesTest, TellsTheNewFileNamesOfATargetFromOthers) {
  // A new file's name is a full stop, the target's name, a full stop and exactly eight characters
  // from letters, digits, '-' and '_'; anything shorter, longer or with another character is
  // someone else's.
  OutputTarget Target;
  Target.Kind = TargetKind::Replaced;
  Target.Name = "vexmor.prom";
  const struct {
    const char *Entry;
    bool Ours;
  } Cases[] = {
      {".vexmor.prom.Ab0-_zZ9", true},
      {".vexmor.prom.AAAAAAA", false},   // a character short
      {".vexmor.prom.AAAAAAAAA", false}, // one too many
      {".vexmor.prom.AAAA AAA", false},  // not a name character
      {".vexmor.prom.AAAA.AAA", false},
      {"vexmor.prom.AAAAAAAA", false},  // no leading full stop
      {".vexmor.promXAAAAAAAA", false}, // no full stop after the name
      {".other.prom.AAAAAAAA", false},
      {".vexmor.pro.AAAAAAAAA", false},
      {".vexmor.prom.AAAAAAAA.part", false},
      {"vexmor.prom", false},
      {".", false},
      {"..", false},
  };
  for (const auto &Case : Cases)
    EXPECT_EQ(IsNewFileName(Target, Case.Entry), Case.Ours) << Case.Entry;

  // Every name NewFileName makes is taken, a long target's cut one too.
  for (const std::string &Name :
       {std::string("run.csv"), std::string(250, 'n')}) {
    // A name of 250 characters is cut by NewFileName and must still be recognized as the target's.
    Target.Name = Name;
    const unsigned char Random[NewNameRandomBytes] = {0,   63,  64, 127,
                                                      200, 255, 1,  2};
    EXPECT_TRUE(IsNewFileName(Target, NewFileName(Target, Random))) << Name;
  }
}

/// Ends a child that has made its new file for Target and written to it,
/// as SIGKILL ends a run mid-write; the new file's name.
std::string KilledWhileWriting(const OutputTarget &Target) {
  // The child opens its new file, writes to it, sends the file's path through the pipe and kills
  // itself with SIGKILL, so neither Close nor any destructor removes the file. The parent reads
  // until the child's end is gone; an empty result means Open or Append failed in the child.
  int Ends[2];
  EXPECT_EQ(pipe(Ends), 0);
  const pid_t Child = fork();
  if (Child == 0) {
    OutputFile File;
    if (File.Open(Target).IsOk() && File.Append("half a file").IsOk()) {
      const std::string &Made = File.UnpublishedPath();
      (void)!write(Ends[1], Made.data(), Made.size());
    }
    close(Ends[1]);
    kill(getpid(), SIGKILL);
  }
  close(Ends[1]);
  char Buffer[512];
  std::string Made;
  ssize_t Count = 0;
  while ((Count = read(Ends[0], Buffer, sizeof Buffer)) > 0)
    Made.append(Buffer, static_cast<std::size_t>(Count));
  close(Ends[0]);
  int Status = 0;
  EXPECT_EQ(waitpid(Child, &Status, 0), Child);
  EXPECT_TRUE(WIFSIGNALED(Status) && WTERMSIG(Status) == SIGKILL);
  return Made;
}

// Directory order is unspecified: both sides are sorted before they are compared.
std::vector<std::string> Sorted(std::vector<std::string> Names) {
  std::sort(Names.begin(), Names.end());
  return Names;
}

// Two killed runs leave new files; a live run holds one of its own. Beside them stand a file held
// under an exclusive flock, a link, a FIFO, a hard link to the victim, a folder, and files at
// names near the pattern. Only the killed runs' files may go; everything else, the victim and the
// last run's file must be left.
TEST(AbandonedFilesTest, TheNextRunRemovesWhatAKilledRunLeftAndNothingElse) {
  TemporaryFolder Folder("vexmor-output-file");
  ASSERT_FALSE(Folder.Path.empty());
  const std::string F = Folder.Path + "/";
  const std::string Path = F + "vexmor.prom";
  WriteFile(Path, "the last run's metrics\n");
  WriteFile(F + "victim", "not to be touched\n");
  const OutputTarget First = Checked(Path);

  // Two runs killed while writing, and one alive (a concurrent run).
  const std::string Killed = KilledWhileWriting(First);
  const std::string KilledAgain = KilledWhileWriting(First);
  ASSERT_FALSE(Killed.empty());
  ASSERT_NE(Killed, KilledAgain);
  OutputFile Live;
  ASSERT_TRUE(Live.Open(First).IsOk());
  const std::string LiveName = Live.UnpublishedPath();
  // A writer of another kind holding its lock, and what others put there
  // under our names or near them.
  WriteFile(F + ".vexmor.prom.LockedAA", "held\n");
  // flock does not depend on the open mode: a read-only descriptor can hold an exclusive lock.
  const int Held = open((F + ".vexmor.prom.LockedAA").c_str(), O_RDONLY);
  ASSERT_EQ(flock(Held, LOCK_EX), 0);
  ASSERT_EQ(
      symlink((F + "victim").c_str(), (F + ".vexmor.prom.LinkToAA").c_str()),
      0);
  ASSERT_EQ(mkfifo((F + ".vexmor.prom.FifoAAAA").c_str(), 0600), 0);
  ASSERT_EQ(link((F + "victim").c_str(), (F + ".vexmor.prom.HardLink").c_str()),
            0);
  ASSERT_EQ(mkdir((F + ".vexmor.prom.FolderAA").c_str(), 0700), 0);
  for (const char *Other :
       {".vexmor.prom.AAAAAAAA.part", ".other.prom.AAAAAAAA",
        ".vexmor.prom.AAAAAAA", "vexmor.prom.AAAAAAAA"})
    WriteFile(F + Other, "another's\n");

  const OutputTarget Next = Checked(Path);
  // 0: the killed runs' files were already removed by the check just above, and nothing else here
  // is removable.
  EXPECT_EQ(RemoveAbandonedFiles(Next), 0); // gone at the check already
  // Closing the descriptor releases its flock.
  close(Held);
  EXPECT_FALSE(std::filesystem::exists(Killed));
  EXPECT_FALSE(std::filesystem::exists(KilledAgain));
  EXPECT_EQ(Sorted(Leftovers(Folder.Path)),
            Sorted({LiveName.substr(F.size()), ".vexmor.prom.LockedAA",
                    ".vexmor.prom.LinkToAA", ".vexmor.prom.HardLink",
                    ".vexmor.prom.FifoAAAA", ".vexmor.prom.FolderAA",
                    ".vexmor.prom.AAAAAAAA.part", ".other.prom.AAAAAAAA",
                    ".vexmor.prom.AAAAAAA"}));
  EXPECT_TRUE(std::filesystem::exists(F + "vexmor.prom.AAAAAAAA"));
  EXPECT_EQ(ReadWholeFile(F + "victim"), "not to be touched\n");
  EXPECT_EQ(ReadWholeFile(Path), "the last run's metrics\n");

  // The live run publishes as if nothing happened; the lock let go, its
  // like is taken by the run after.
  ASSERT_TRUE(Live.Append("this run's\n").IsOk());
  ASSERT_TRUE(Live.Publish().IsOk());
  ASSERT_TRUE(Live.Close().IsOk());
  EXPECT_EQ(ReadWholeFile(Path), "this run's\n");
  // Only the file whose lock was let go is removed now; the live run's file was moved to the name
  // at Publish.
  EXPECT_EQ(RemoveAbandonedFiles(Next), 1);
  EXPECT_FALSE(std::filesystem::exists(F + ".vexmor.prom.LockedAA"));
}

// One more than the effective user id, so no file's owner matches it.
uid_t AnotherUser() { return RealSystem().EffectiveUserId() + 1; }
/// Puts the file at SwapFrom at SwapTo, then locks.
std::string SwapFrom, SwapTo;
// Renames another file over SwapFrom's target between the look at the name and the lock, then
// locks for real.
int SwapThenLock(int Descriptor, int Operation) {
  std::rename(SwapFrom.c_str(), SwapTo.c_str());
  return RealSystem().Flock(Descriptor, Operation);
}

// A matching name owned by another user is kept, and so is a file that took the name between the
// look and the lock (the swapped-in text stays). With no override the left file is removed and the
// count is 1.
TEST(AbandonedFilesTest, LeavesAnotherUsersFileAndOneNoLongerAtItsName) {
  const struct {
    const char *Name;
    void (*Override)(SystemCalls &);
    const char *Kept; ///< what stands at the name after
  } Cases[] = {
      {"another user's",
       [](SystemCalls &Calls) { Calls.EffectiveUserId = AnotherUser; },
       "left\n"},
      // Between the look at the name and the lock, another file took it.
      {"swapped", [](SystemCalls &Calls) { Calls.Flock = SwapThenLock; },
       "swapped in\n"},
      {"neither", [](SystemCalls &) {}, nullptr},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TemporaryFolder Folder("vexmor-output-file");
    ASSERT_FALSE(Folder.Path.empty());
    const OutputTarget Target = Checked(Folder.Path + "/run.csv");
    const std::string Left = Folder.Path + "/.run.csv.AAAAAAAA";
    WriteFile(Left, "left\n");
    SwapFrom = Folder.Path + "/swap";
    SwapTo = Left;
    WriteFile(SwapFrom, "swapped in\n");
    int Removed = 0;
    {
      const TableGuard Guard;
      Case.Override(System());
      Removed = RemoveAbandonedFiles(Target);
    }
    EXPECT_EQ(Removed, Case.Kept ? 0 : 1);
    if (Case.Kept) {
      EXPECT_EQ(ReadWholeFile(Left), Case.Kept);
    } else {
      EXPECT_FALSE(std::filesystem::exists(Left));
    }
  }
}

/// flock's failure for the writer's first lock; ENOLCK for every one.
int FlockError = 0;
// For an error other than ENOLCK, the first call puts the real flock back, so only the writer's
// first lock fails; ENOLCK fails every lock. With EWOULDBLOCK the writer takes the next name, made
// from CountingRandom's second call; with ENOLCK it keeps its first name.
int FailFlock(int Descriptor, int Operation) {
  if (FlockError != ENOLCK)
    System().Flock = RealSystem().Flock;
  (void)Descriptor;
  (void)Operation;
  // Set on every call, whichever flock is used next.
  errno = FlockError;
  return -1;
}

TEST(AbandonedFilesTest, AWriterTakesAnotherNameWhenItsFileWasTakenForLeft) {
  const struct {
    const char *Name;
    int Error;
    const char *Made; ///< the new file's name written
  } Cases[] = {
      // A run found it unlocked between its creation and its lock, and
      // removes it.
      {"held by another run", EWOULDBLOCK, ".run.csv.BBBBBBBB"},
      // A file system without locks: no run can take it either.
      {"no locks", ENOLCK, ".run.csv.AAAAAAAA"},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TemporaryFolder Folder("vexmor-output-file");
    ASSERT_FALSE(Folder.Path.empty());
    const std::string Path = Folder.Path + "/run.csv";
    const OutputTarget Target = Checked(Path);
    const TableGuard Guard;
    System().GetRandom = CountingRandom;
    // Each case starts counting from 0, so the names written are those in the table.
    NextRandom = 0;
    FlockError = Case.Error;
    System().Flock = FailFlock;
    OutputFile File;
    // Open succeeds in both cases; only the name it ends up with differs.
    ASSERT_TRUE(File.Open(Target).IsOk());
    EXPECT_EQ(File.UnpublishedPath(), Folder.Path + "/" + Case.Made);
    ASSERT_TRUE(File.Append("row\n").IsOk());
    ASSERT_TRUE(File.Publish().IsOk());
    ASSERT_TRUE(File.Close().IsOk());
    EXPECT_EQ(ReadWholeFile(Path), "row\n");
  }
}

} // namespace
} // namespace vexmor::log
