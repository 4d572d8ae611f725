//===- tests/support/loopback_server.cpp - A server on 127.0.0.1 ----------===//

#include "support/loopback_server.h"

#include "support/child_process.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <memory>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace vexmor::test {
namespace {

using Clock = std::chrono::steady_clock;

/// A descriptor closed at the end of its scope.
struct Descriptor {
  // A negative Fd, as from a failed socket call, is held but never closed; copying is deleted so
  // one descriptor is never closed twice.
  explicit Descriptor(int Opened) : Fd(Opened) {}
  ~Descriptor() {
    if (Fd >= 0)
      close(Fd);
  }
  Descriptor(const Descriptor &) = delete;
  Descriptor &operator=(const Descriptor &) = delete;
  int Fd;
};

// Port and address go in network byte order; port 0 lets bind pick a free one.
sockaddr_in Loopback(std::uint16_t Port) {
  sockaddr_in Address{};
  Address.sin_family = AF_INET;
  Address.sin_port = htons(Port);
  Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return Address;
}

/// Milliseconds left until Deadline, at least 0.
int MillisecondsLeft(Clock::time_point Deadline) {
  const auto Left = std::chrono::duration_cast<std::chrono::milliseconds>(
      Deadline - Clock::now());
  // A deadline already passed gives 0, which makes poll return at once instead of waiting.
  return Left.count() > 0 ? static_cast<int>(Left.count()) : 0;
}

/// Waits until Fd is ready for Events; false at Deadline.
bool Ready(int Fd, short Events, Clock::time_point Deadline) {
  pollfd Wait{Fd, Events, 0};
  for (;;) {
    // The timeout is recomputed on each pass, so a retry after EINTR still ends at Deadline.
    const int Got = poll(&Wait, 1, MillisecondsLeft(Deadline));
    if (Got > 0)
      return true;
    if (Got == 0 || errno != EINTR)
      return false;
  }
}

/// Connects Fd (non-blocking) to 127.0.0.1:Port by Deadline.
bool Connect(int Fd, std::uint16_t Port, Clock::time_point Deadline) {
  const sockaddr_in Address = Loopback(Port);
  if (connect(Fd, reinterpret_cast<const sockaddr *>(&Address),
              sizeof Address) == 0)
    return true;
  // A non-blocking connect normally returns EINPROGRESS; the socket turns writable when the
  // attempt ends, and SO_ERROR then tells whether it succeeded or was refused.
  if (errno != EINPROGRESS || !Ready(Fd, POLLOUT, Deadline))
    return false;
  int Error = 0;
  socklen_t Size = sizeof Error;
  return getsockopt(Fd, SOL_SOCKET, SO_ERROR, &Error, &Size) == 0 && Error == 0;
}

bool SendAll(int Fd, const std::string &Bytes, Clock::time_point Deadline) {
  for (std::size_t Sent = 0; Sent < Bytes.size();) {
    if (!Ready(Fd, POLLOUT, Deadline))
      return false;
    const ssize_t Wrote =
        send(Fd, Bytes.data() + Sent, Bytes.size() - Sent, MSG_NOSIGNAL);
    if (Wrote < 0 && errno != EINTR && errno != EAGAIN)
      return false;
    Sent += Wrote > 0 ? static_cast<std::size_t>(Wrote) : 0;
  }
  return true;
}

/// Everything until the server closes the connection; nullopt at Deadline
/// or on an error.
std::optional<std::string> ReceiveAll(int Fd, Clock::time_point Deadline) {
  std::string Bytes;
  char Chunk[4096];
  for (;;) {
    if (!Ready(Fd, POLLIN, Deadline))
      return std::nullopt;
    const ssize_t Got = recv(Fd, Chunk, sizeof Chunk, 0);
    // recv returning 0 is the peer's orderly close, which under HTTP/1.0 marks the end of the
    // answer.
    if (Got == 0)
      return Bytes;
    if (Got < 0 && errno != EINTR && errno != EAGAIN)
      return std::nullopt;
    if (Got > 0)
      Bytes.append(Chunk, static_cast<std::size_t>(Got));
  }
}

/// The status and body of an HTTP/1.x answer; Status 0 when it is none.
HttpAnswer ParseAnswer(const std::string &Bytes) {
  HttpAnswer Answer;
  const std::size_t HeadEnd = Bytes.find("\r\n\r\n");
  // Example: "HTTP/1.0 200 OK\r\n\r\nhi" has a space at 8 and "200" at 9 to 11, so at least 12
  // bytes are needed; the body is "hi".
  if (Bytes.rfind("HTTP/1.", 0) != 0 || HeadEnd == std::string::npos ||
      Bytes.size() < 12 || Bytes[8] != ' ')
    return Answer;
  const std::string Code = Bytes.substr(9, 3);
  // Only three digits pass, so stoi below cannot throw.
  if (Code.find_first_not_of("0123456789") != std::string::npos)
    return Answer;
  Answer.Status = std::stoi(Code);
  Answer.Body = Bytes.substr(HeadEnd + 4);
  return Answer;
}

/// A port of 127.0.0.1 that Socket has bound and holds; 0 when it cannot.
std::uint16_t BoundPort(const Descriptor &Socket) {
  // Binding port 0 lets the kernel choose; getsockname reads back which, and errno stays from the
  // failing call for the caller's message.
  sockaddr_in Address = Loopback(0);
  socklen_t Size = sizeof Address;
  if (Socket.Fd < 0 ||
      bind(Socket.Fd, reinterpret_cast<const sockaddr *>(&Address),
           sizeof Address) != 0 ||
      getsockname(Socket.Fd, reinterpret_cast<sockaddr *>(&Address), &Size) !=
          0)
    return 0;
  return ntohs(Address.sin_port);
}

} // namespace

std::vector<std::uint16_t> FreeLoopbackPorts(std::size_t Count) {
  // Each socket holds its port until all are known, so that they differ.
  std::vector<std::unique_ptr<Descriptor>> Held;
  std::vector<std::uint16_t> Ports;
  Held.reserve(Count);
  Ports.reserve(Count);
  for (std::size_t I = 0; I < Count; ++I) {
    // Descriptor is neither copyable nor movable, so each sits behind a unique_ptr to fit in a
    // vector; all close when Held goes out of scope at return.
    Held.push_back(std::make_unique<Descriptor>(
        socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)));
    Ports.push_back(BoundPort(*Held.back()));
    if (Ports.back() == 0)
      throw std::runtime_error("no free port on 127.0.0.1, errno " +
                               std::to_string(errno));
  }
  return Ports;
}

HttpAnswer HttpGet(std::uint16_t Port, const std::string &Target,
                   std::chrono::milliseconds Timeout) {
  const Clock::time_point Deadline = Clock::now() + Timeout;
  const Descriptor Socket(
      socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  // One deadline covers connect, send and receive together; any failure yields a default answer,
  // Status 0.
  if (Socket.Fd < 0 || !Connect(Socket.Fd, Port, Deadline) ||
      !SendAll(Socket.Fd,
               "GET " + Target + " HTTP/1.0\r\nHost: 127.0.0.1:" +
                   std::to_string(Port) + "\r\n\r\n",
               Deadline))
    return {};
  const std::optional<std::string> Bytes = ReceiveAll(Socket.Fd, Deadline);
  return Bytes ? ParseAnswer(*Bytes) : HttpAnswer{};
}

std::string UrlEncoded(const std::string &Text) {
  static constexpr char Hex[] = "0123456789ABCDEF";
  std::string Encoded;
  for (const char Byte : Text) {
    const auto Code = static_cast<unsigned char>(Byte);
    const bool Unreserved = (Byte >= 'a' && Byte <= 'z') ||
                            (Byte >= 'A' && Byte <= 'Z') ||
                            (Byte >= '0' && Byte <= '9') || Byte == '-' ||
                            Byte == '.' || Byte == '_' || Byte == '~';
    if (Unreserved) {
      Encoded += Byte;
    } else {
      Encoded += '%';
      // Example: a space, 0x20, becomes %20; a slash, 0x2F, becomes %2F.
      Encoded += Hex[Code >> 4];
      Encoded += Hex[Code & 15];
    }
  }
  return Encoded;
}

BackgroundServer::BackgroundServer(std::vector<std::string> Args,
                                   std::string LogPath)
    : LogFile(std::move(LogPath)) {
  // Argv points into the strings of Args, the constructor's own parameter, which stays alive until
  // execv.
  std::vector<char *> Argv;
  Argv.reserve(Args.size() + 1);
  for (std::string &Arg : Args)
    Argv.push_back(Arg.data());
  Argv.push_back(nullptr);
  const int Log =
      open(LogFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (Log < 0)
    throw std::runtime_error("cannot make " + LogFile);
  const pid_t Parent = getpid();
  Pid = fork();
  if (Pid == 0) {
    // Should the test itself die, the server goes with it.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // If the parent died before prctl took effect, no death signal will come; getppid then differs
    // from Parent and the child gives up.
    if (getppid() != Parent)
      _exit(127);
    // dup2 leaves close-on-exec off descriptors 0 to 2, so the log and /dev/null survive execv
    // while the originals close.
    dup2(open("/dev/null", O_RDONLY | O_CLOEXEC), 0);
    dup2(Log, 1);
    dup2(Log, 2);
    execv(Argv[0], Argv.data());
    static constexpr char Failed[] = "the program could not be started\n";
    // Reached only when execv failed; the message lands in the log and 127 is the exit status.
    [[maybe_unused]] const ssize_t Said = write(2, Failed, sizeof Failed - 1);
    _exit(127);
  }
  close(Log);
  if (Pid < 0)
    throw std::runtime_error("fork failed");
}

BackgroundServer::~BackgroundServer() {
  if (!Running())
    return;
  // Running reaps the child, so WaitUntil sees the exit; after StopTimeout, SIGKILL and a blocking
  // waitpid make sure it ends and is reaped.
  kill(Pid, SIGTERM);
  if (!WaitUntil([this] { return !Running(); }, StopTimeout)) {
    kill(Pid, SIGKILL);
    waitpid(Pid, nullptr, 0);
  }
}

bool BackgroundServer::Running() {
  if (Pid <= 0)
    return false;
  // waitpid returns 0 while the child lives; its pid once reaped, or -1 on error, both clear Pid
  // so a reused pid is never waited on.
  if (waitpid(Pid, nullptr, WNOHANG) == 0)
    return true;
  Pid = -1; // reaped (or not ours to wait for)
  return false;
}

std::string BackgroundServer::Log() const { return ReadWholeFile(LogFile); }

bool WaitUntil(const std::function<bool()> &Done,
               std::chrono::milliseconds Timeout) {
  const Clock::time_point Deadline = Clock::now() + Timeout;
  for (;;) {
    // Done is asked before the deadline check, so even a zero Timeout asks it once, and the last
    // ask can come up to 100 ms past Timeout.
    if (Done())
      return true;
    if (Clock::now() >= Deadline)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

} // namespace vexmor::test
