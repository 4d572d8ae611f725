//===- tests/support/loopback_server.h - A server on 127.0.0.1 --*- C++ -*-===//
//
// End-to-end tests start real servers (Prometheus, node_exporter) on ports
// of their own on 127.0.0.1 and ask them over HTTP. A server runs only as
// long as the test holds it, and is stopped even when the test fails, so
// that nothing is left listening. Every wait is bounded: a server that never
// answers fails the test instead of hanging it.
//
//===----------------------------------------------------------------------===//

#ifndef VEXMOR_TESTS_SUPPORT_LOOPBACK_SERVER_H
#define VEXMOR_TESTS_SUPPORT_LOOPBACK_SERVER_H

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace vexmor::test {

/// Count different ports of 127.0.0.1 that no one used a moment ago (each
/// bound as port 0 and read back, then all closed); throws when they
/// cannot be had.
std::vector<std::uint16_t> FreeLoopbackPorts(std::size_t Count);

struct HttpAnswer {
  int Status = 0; ///< 0: no answer (refused, cut short, too slow)
  std::string Body;
};

/// GET Target ("/path?query", already encoded) from 127.0.0.1:Port over
/// HTTP/1.0, so that the server closes the connection after one answer
/// sent whole (no chunks); gives up after Timeout.
HttpAnswer HttpGet(std::uint16_t Port, const std::string &Target,
                   std::chrono::milliseconds Timeout = std::chrono::seconds(5));

/// Text as a query string's value (RFC 3986: all but the unreserved bytes
/// as %XX).
std::string UrlEncoded(const std::string &Text);

/// A program running in the background, its standard output and error in
/// LogPath; stopped at the end (SIGTERM, then SIGKILL after StopTimeout).
/// Throws when it cannot be started.
class BackgroundServer {
public:
  BackgroundServer(std::vector<std::string> Args, std::string LogPath);
  ~BackgroundServer();
  BackgroundServer(const BackgroundServer &) = delete;
  BackgroundServer &operator=(const BackgroundServer &) = delete;

  /// Whether it is still running.
  bool Running();
  /// What it wrote so far, for a failure's message.
  std::string Log() const;

  static constexpr std::chrono::seconds StopTimeout{10};

private:
  pid_t Pid = -1;
  std::string LogFile;
};

/// Asks Done every 100 ms until it says yes or Timeout has passed; whether
/// it said yes. A deadline for a server that never gets there, not a
/// measurement.
bool WaitUntil(const std::function<bool()> &Done,
               std::chrono::milliseconds Timeout);

} // namespace vexmor::test

#endif // VEXMOR_TESTS_SUPPORT_LOOPBACK_SERVER_H
