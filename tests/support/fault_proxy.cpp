/*
 * Relays TCP connections to a local service and disturbs chosen HTTP requests on the way. An
 * accepting thread pairs each client with a new connection to the service and gives the pair to a
 * Relay on a thread of its own. The Relay reads a request's head, takes the next fault queued for
 * its path from Shared, and then moves request and answer bytes through buffers that the fault can
 * hold, cut or slow down. Tests queue faults and read counters through the same Shared. Shutdown
 * signals one eventfd that all the threads poll, and joins them.
 */
#include "support/fault_proxy.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <deque>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <vector>

#include "core/text.hpp"
#include "core/unique_fd.hpp"

namespace gbx::test {

using core::UniqueFd;
using Clock = std::chrono::steady_clock;

// State used by the test's thread, the accepting thread and the relays. The mutex covers scripted;
// the counters are atomic and need no lock. The listener and the ports are set before the first
// thread starts.
struct FaultProxy::Shared {
  UniqueFd listener;
  // Written once at shutdown and never read, so it stays readable and wakes every thread that
  // polls it, not just the first.
  UniqueFd stop{::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)};
  int targetPort = 0;
  int port = 0;
  mutable std::mutex mutex;
  std::map<std::string, std::deque<ProxyFault>> scripted;
  std::atomic<int> releases{0};  // each releaseHeld() adds one
  std::atomic<int> faultsDone{0};
  std::atomic<int> requestsSeen{0};

  // Called once for each request head. Faults for a path are used in the order they were queued:
  // after two were scripted, the first two requests get one each and the third gets nullopt.
  // faultsDone goes up here, when the fault is handed out.
  std::optional<ProxyFault> take(const std::string& path) {
    ++requestsSeen;
    std::lock_guard lock(mutex);
    auto it = scripted.find(path);
    // A path whose faults are used up keeps its empty queue in the map, so both cases have to be
    // checked.
    if (it == scripted.end() || it->second.empty()) {
      return std::nullopt;
    }
    ProxyFault fault = it->second.front();
    it->second.pop_front();
    ++faultsDone;
    return fault;
  }
};

namespace {

constexpr std::size_t kNoLength = std::numeric_limits<std::size_t>::max();

sockaddr_in loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

// Gives an invalid descriptor when the socket or the connection fails; the caller has to check for
// it.
UniqueFd connectTo(int port) {
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  const auto address = loopback(port);
  if (!fd.valid() || ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    return UniqueFd();
  }
  return fd;
}

bool sendAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // send() may take only part of the bytes, so the loop goes on with the rest. MSG_NOSIGNAL
    // turns a closed peer into an error return; otherwise SIGPIPE could end the whole test
    // process.
    const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) {
      continue;
    }
    if (sent <= 0) {
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

// Resets the connection instead of closing it politely, as a crashed peer or a
// broken network does.
void cut(int fd) {
  // On with a linger time of zero: nothing is sent here, but closing the socket later drops unsent
  // data and sends a reset.
  const linger abort{1, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
}

struct RequestHead {
  std::string path;
  std::size_t bodyLength = 0;  // kNoLength: chunked, passed on until the end
};

// Expects a head that ends in its blank line. "POST /a?x=1 HTTP/1.1" gives the path "/a", since
// the target ends at the second space and is cut at the question mark. Without a length header the
// body counts as empty.
RequestHead parseHead(std::string_view head) {
  RequestHead parsed;
  const std::size_t lineEnd = head.find("\r\n");
  const std::string_view line = head.substr(0, lineEnd);
  const std::size_t targetAt = line.find(' ');
  if (targetAt != std::string_view::npos) {
    std::string_view target = line.substr(targetAt + 1);
    target = target.substr(0, target.find(' '));
    parsed.path = std::string(target.substr(0, target.find('?')));
  }
  std::size_t at = lineEnd;
  // at stands on the line break before the next header, hence the steps of 2. The final blank line
  // is read as one empty header, after which at + 2 reaches the end and the loop stops.
  while (at != std::string_view::npos && at + 2 < head.size()) {
    const std::size_t next = head.find("\r\n", at + 2);
    // Header names may come in any case, so they are compared in lower case. The 15 below is the
    // length of "content-length:"; stoull skips the space after it.
    const std::string header = core::lowerAscii(head.substr(at + 2, next - at - 2));
    if (header.starts_with("content-length:")) {
      parsed.bodyLength = std::stoull(header.substr(15));
    } else if (header.starts_with("transfer-encoding:") && header.find("chunked") != std::string::npos) {
      parsed.bodyLength = kNoLength;
    }
    at = next;
  }
  return parsed;
}

// One client connection and its connection to the service.
class Relay {
 public:
  Relay(FaultProxy::Shared& shared, UniqueFd client, UniqueFd service)
      : shared_(shared), client_(std::move(client)), service_(std::move(service)) {}

  // Each round first moves on whatever the buffers and the clock allow, then sleeps until there is
  // input, a due time or the stop signal. An interrupted poll leaves revents at 0, so it just
  // leads to another round.
  void run() {
    while (true) {
      if (!advanceRequest() || !advanceAnswer()) {
        return;
      }
      std::array<pollfd, 3> fds{pollfd{client_.get(), POLLIN, 0}, pollfd{service_.get(), POLLIN, 0},
                                pollfd{shared_.stop.get(), POLLIN, 0}};
      const int ready = ::poll(fds.data(), fds.size(), timeoutMs());
      if (ready < 0 && errno != EINTR) {
        return;
      }
      if (fds[2].revents != 0) {
        return;
      }
      // A client that hangs up ends the relay here, so a request still being held is dropped and
      // never reaches the service.
      if (fds[0].revents != 0 && !readFrom(client_.get(), fromClient_)) {
        return;
      }
      if (fds[1].revents != 0 && !readFrom(service_.get(), toClient_)) {
        // The service ended the connection: pass on what it sent, then end.
        flushAnswer(true);
        return;
      }
    }
  }

 private:
  static bool readFrom(int fd, std::string& into) {
    std::array<char, 16384> chunk{};
    const ssize_t got = ::recv(fd, chunk.data(), chunk.size(), 0);
    if (got < 0 && errno == EINTR) {
      return true;
    }
    if (got <= 0) {
      return false;
    }
    into.append(chunk.data(), static_cast<std::size_t>(got));
    return true;
  }

  // Moves the request side on: a new head, its body, a held request. False when
  // the connection is over.
  bool advanceRequest() {
    if (!inBody_) {
      // The head may arrive in pieces; until its blank line is here, nothing is passed on.
      const std::size_t end = fromClient_.find("\r\n\r\n");
      if (end == std::string::npos) {
        return true;
      }
      const std::string head = fromClient_.substr(0, end + 4);
      fromClient_.erase(0, end + 4);
      const RequestHead parsed = parseHead(head);
      fault_ = shared_.take(parsed.path);
      answerSent_ = 0;
      answerHeldUntil_.reset();
      nextTrickle_.reset();
      bodyLeft_ = parsed.bodyLength;
      inBody_ = true;
      heldRequest_ = head;
      // Remembers how many releases there had been when this request came, so that only a later
      // releaseHeld() frees it. With 2 at this point, the hold ends when the counter reaches 3.
      holdGeneration_ = shared_.releases.load();
      if (fault_ && fault_->kind == ProxyFault::Kind::HoldRequest) {
        requestHeldUntil_ = Clock::now() + fault_->wait;
      } else {
        requestHeldUntil_.reset();
      }
    }
    // Takes only this request's bytes and leaves those of a following request in the buffer. With
    // a length of 10 and 4 bytes here, 4 are taken and 6 stay due. A chunked body has no known
    // end, so the rest of the connection counts as its body.
    const std::size_t take = std::min(bodyLeft_, fromClient_.size());
    heldRequest_ += fromClient_.substr(0, take);
    fromClient_.erase(0, take);
    if (bodyLeft_ != kNoLength) {
      bodyLeft_ -= take;
    }
    // Has to come before the sending below, or body bytes beyond the allowed number would get
    // through.
    if (fault_ && fault_->kind == ProxyFault::Kind::CutRequest) {
      return passRequestThenCut();
    }
    if (requestHeldUntil_ && stillHeld(*requestHeldUntil_)) {
      return true;
    }
    if (!sendAll(service_.get(), heldRequest_)) {
      return false;
    }
    heldRequest_.clear();
    if (bodyLeft_ == 0) {
      inBody_ = false;
      // The wait of HoldAnswer counts from here, the end of the request, not from the arrival of
      // the answer.
      requestDoneAt_ = Clock::now();
      if (fault_ && fault_->kind == ProxyFault::Kind::HoldAnswer) {
        answerHeldUntil_ = *requestDoneAt_ + fault_->wait;
      }
    }
    return true;
  }

  // CutRequest: the head and the allowed part of the body go on, then the cut.
  bool passRequestThenCut() {
    // heldRequest_ still starts with the whole head, because CutRequest sends nothing earlier.
    // With a head of 100 bytes and bytes at 5, the cut waits for 105 bytes, or for the end of a
    // shorter body.
    const std::size_t headEnd = heldRequest_.find("\r\n\r\n") + 4;
    const std::size_t allowed = headEnd + fault_->bytes;
    if (heldRequest_.size() < allowed && bodyLeft_ != 0) {
      return true;  // not enough of the body here yet
    }
    sendAll(service_.get(), std::string_view(heldRequest_).substr(0, std::min(allowed, heldRequest_.size())));
    cut(client_.get());
    cut(service_.get());
    return false;
  }

  // Moves the answer side on. False when the connection is over.
  bool advanceAnswer() { return flushAnswer(false); }

  // Sends what the fault allows of the buffered answer. serviceEnded means that no later round
  // will come, so holding and trickling give way and the rest goes out at once; CutAnswer keeps
  // its limit.
  bool flushAnswer(bool serviceEnded) {
    if (toClient_.empty()) {
      return true;
    }
    // Anything the service sends before the request is complete, such as an interim answer, passes
    // untouched and is not counted in answerSent_.
    if (!fault_ || inBody_) {
      const bool sent = sendAll(client_.get(), toClient_);
      toClient_.clear();
      return sent;
    }
    switch (fault_->kind) {
      case ProxyFault::Kind::CutAnswer: {
        // The limit counts from the first byte of the answer, head included, across reads. With
        // bytes at 10, a piece of 8 passes whole; of a next piece of 5 only 2 pass, and the 3 left
        // over bring the cut. An answer that stays within the limit is not cut.
        const std::size_t allowed = fault_->bytes > answerSent_ ? fault_->bytes - answerSent_ : 0;
        const std::size_t now = std::min(allowed, toClient_.size());
        sendAll(client_.get(), std::string_view(toClient_).substr(0, now));
        answerSent_ += now;
        toClient_.erase(0, now);
        if (!toClient_.empty()) {
          cut(client_.get());
          cut(service_.get());
          return false;
        }
        return true;
      }
      case ProxyFault::Kind::HoldAnswer:
        if (answerHeldUntil_ && stillHeld(*answerHeldUntil_) && !serviceEnded) {
          return true;
        }
        break;
      case ProxyFault::Kind::TrickleAnswer:
        if (serviceEnded) {
          break;
        }
        if (nextTrickle_ && Clock::now() < *nextTrickle_) {
          return true;
        }
        // The first byte goes at once, as no time is set yet. At a wait of 50 ms, 100 bytes take
        // about 5 seconds.
        nextTrickle_ = Clock::now() + fault_->wait;
        answerSent_ += 1;
        if (!sendAll(client_.get(), toClient_.substr(0, 1))) {
          return false;
        }
        toClient_.erase(0, 1);
        return true;
      default:
        break;
    }
    const bool sent = sendAll(client_.get(), toClient_);
    answerSent_ += toClient_.size();
    toClient_.clear();
    return sent;
  }

  [[nodiscard]] bool stillHeld(Clock::time_point until) const {
    return Clock::now() < until && shared_.releases.load() == holdGeneration_;
  }

  // How long poll may wait before a held request or answer is due. A hold is
  // looked at every few milliseconds, for a release.
  [[nodiscard]] int timeoutMs() const {
    std::optional<Clock::time_point> due;
    if (inBody_ && requestHeldUntil_) {
      due = requestHeldUntil_;
    }
    if (!toClient_.empty() && answerHeldUntil_) {
      due = answerHeldUntil_;
    }
    if (!toClient_.empty() && nextTrickle_) {
      due = nextTrickle_;
    }
    if (!due) {
      return 1000;
    }
    // Rounded up, so that a remainder under a millisecond does not make poll return at once again
    // and again. The cap makes 50 ms left into waits of about 20, 20 and 10, which is how a
    // release is noticed soon; a time already past gives 0.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*due - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, 20));
  }

  FaultProxy::Shared& shared_;
  UniqueFd client_;
  UniqueFd service_;
  std::string fromClient_;
  std::string toClient_;
  // Request bytes taken from the client but not yet sent to the service; it starts with the head.
  std::string heldRequest_;
  std::optional<ProxyFault> fault_;
  bool inBody_ = false;
  std::size_t bodyLeft_ = 0;
  std::size_t answerSent_ = 0;
  std::optional<Clock::time_point> requestHeldUntil_;
  std::optional<Clock::time_point> requestDoneAt_;
  std::optional<Clock::time_point> answerHeldUntil_;
  std::optional<Clock::time_point> nextTrickle_;
  int holdGeneration_ = 0;
};

}  // namespace

FaultProxy::FaultProxy(int targetPort) : shared_(std::make_shared<Shared>()) {
  shared_->targetPort = targetPort;
  shared_->listener = UniqueFd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  // Port 0 lets the system choose a free port; getsockname() then reads back which one it was.
  auto address = loopback(0);
  socklen_t length = sizeof address;
  if (!shared_->listener.valid() || !shared_->stop.valid() ||
      ::bind(shared_->listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(shared_->listener.get(), SOMAXCONN) != 0 ||
      ::getsockname(shared_->listener.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error("fault proxy: no loopback port");
  }
  shared_->port = ntohs(address.sin_port);
  // Started last: the thread uses the listener and the stop descriptor at once, and a failure
  // above throws while there is no thread to join.
  acceptor_ = std::thread([this] { acceptLoop(); });
}

// The accepting thread joins its relays before it ends, so after this one join no proxy thread is
// left running.
FaultProxy::~FaultProxy() {
  const std::uint64_t one = 1;
  (void)::write(shared_->stop.get(), &one, sizeof one);
  acceptor_.join();
}

void FaultProxy::acceptLoop() {
  std::vector<std::thread> relays;
  while (true) {
    std::array<pollfd, 2> fds{pollfd{shared_->listener.get(), POLLIN, 0},
                              pollfd{shared_->stop.get(), POLLIN, 0}};
    if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) {
      break;
    }
    if (fds[1].revents != 0) {
      break;
    }
    if (fds[0].revents == 0) {
      continue;
    }
    UniqueFd client(::accept4(shared_->listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!client.valid()) {
      continue;
    }
    UniqueFd service = connectTo(shared_->targetPort);
    if (!service.valid()) {
      continue;  // the service is down: the client sees its connection closed
    }
    relays.emplace_back(
        [shared = shared_, client = std::move(client), service = std::move(service)]() mutable {
          Relay(*shared, std::move(client), std::move(service)).run();
        });
  }
  for (auto& relay : relays) {
    relay.join();
  }
}

int FaultProxy::port() const {
  return shared_->port;
}

std::string FaultProxy::url() const {
  return "http://127.0.0.1:" + std::to_string(shared_->port);
}

// Adds to the end of the path's queue, behind faults already waiting there; a count of 0 adds
// nothing.
void FaultProxy::script(const std::string& path, ProxyFault fault, int count) {
  std::lock_guard lock(shared_->mutex);
  for (int i = 0; i < count; ++i) {
    shared_->scripted[path].push_back(fault);
  }
}

void FaultProxy::unscript(const std::string& path) {
  std::lock_guard lock(shared_->mutex);
  shared_->scripted.erase(path);
}

void FaultProxy::releaseHeld() {
  // Relays compare this counter with the value they noted at the head of their request, so one
  // step frees all current holds and none that begin later.
  ++shared_->releases;
}

int FaultProxy::faultsDone() const {
  return shared_->faultsDone.load();
}

int FaultProxy::requestsSeen() const {
  return shared_->requestsSeen.load();
}

}  // namespace gbx::test
