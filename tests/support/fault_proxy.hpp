#pragma once
// A TCP proxy on 127.0.0.1 in front of a loopback HTTP service, for tests of how
// the program copes with a network or a service that misbehaves. It reads each
// request's head (so it knows the path and the body's length, also on a kept-
// alive connection) and treats the request as the next fault scripted for its
// path says; requests without a script pass through untouched.
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <thread>

namespace gbx::test {

struct ProxyFault {
  enum class Kind {
    // Passes on `bytes` bytes of the request's body, then cuts both sides: the
    // service never gets the whole request.
    CutRequest,
    // Passes the whole request on, then only `bytes` bytes of the answer, then
    // cuts both sides: the service has done the work, the client never learns it.
    CutAnswer,
    // Keeps the request from the service for `wait` (or until releaseHeld());
    // the service gets it then, unless the client has given up by then.
    HoldRequest,
    // Passes the request on and holds the service's answer back for `wait`.
    HoldAnswer,
    // Passes the request on and the answer one byte every `wait`.
    TrickleAnswer,
  };
  Kind kind = Kind::CutRequest;
  std::size_t bytes = 0;
  std::chrono::milliseconds wait{0};
};

class FaultProxy {
 public:
  // Listens on a free loopback port; every connection is passed to targetPort.
  explicit FaultProxy(int targetPort);
  // Cuts every connection and stops.
  ~FaultProxy();
  FaultProxy(const FaultProxy&) = delete;
  FaultProxy& operator=(const FaultProxy&) = delete;

  [[nodiscard]] int port() const;
  [[nodiscard]] std::string url() const;

  // The next count requests whose path (without the query) is path meet fault.
  void script(const std::string& path, ProxyFault fault, int count = 1);
  // Drops the faults still scripted for path: its next requests pass untouched.
  void unscript(const std::string& path);
  // Lets every request and answer held so far go on at once.
  void releaseHeld();
  // Requests for which a fault has been carried out so far.
  [[nodiscard]] int faultsDone() const;
  // Requests that reached the proxy so far, with or without a fault.
  [[nodiscard]] int requestsSeen() const;

  struct Shared;  // what the proxy's threads share; defined with them

 private:
  void acceptLoop();

  std::shared_ptr<Shared> shared_;
  std::thread acceptor_;
};

}  // namespace gbx::test
