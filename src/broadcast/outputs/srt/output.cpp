/*
 * Sends one stream of encoded packets to SRT peers: to a single remote end when calling, to each
 * accepted client when listening. send_encoded hands packets to a channel without touching the
 * network; a worker thread running Loop reads them through one cursor per client and drops a
 * client whose send fails or that falls too far behind. start_until prepares socket, flags and
 * channel before it spawns that thread, and stop raises the flag, closes the channel and joins.
 * Shared outlives single runs, so the first packet is kept across restarts.
 */
#include "broadcast/outputs/srt/output.h"

#include <arpa/inet.h>
#include <srt/srt.h>
#include <sys/syslog.h>

#include <cstring>
#include <vector>

#include <fmt/format.h>

#include "broadcast/outputs/name_lookup.h"
#include "broadcast/outputs/srt/caller_port.h"
#include "broadcast/outputs/srt/packet_channel.h"
#include "support/log.h"
#include "support/named_thread.h"

namespace app_lib::broadcast::outputs::srt {

namespace {
constexpr support::ModulePath kLog{__FILE__};
using namespace std::chrono_literals;

// How long a listener's SRT thread waits for a packet before it looks for new clients.
constexpr auto kAcceptPoll = 20ms;
// A caller's thread has nothing to look for: it sleeps until a packet comes or the
// channel closes, waking on its own only this rarely.
constexpr auto kCallerIdle = 1000ms;
// A caller's connect is looked at this often, so that a stop is honoured within one slice.
constexpr std::chrono::milliseconds kConnectSlice{50};
// A name server silent this long fails the start (which is retried with the output's back-off).
constexpr std::chrono::milliseconds kLookupTimeout{3000};

void forward_srt_log(void*, int, const char*, int, const char*, const char* message) {
  support::log_debug(kLog, "[srt] library: {}", message ? message : "");
}

void srt_once() {
  static std::once_flag once;
  std::call_once(once, [] {
    srt_startup();
    srt_setloghandler(nullptr, forward_srt_log);
    srt_setloglevel(LOG_ERR);
  });
}

// Call it right after the failing SRT call: another one, such as srt_close, may replace the text.
std::string last_error() {
  return srt_getlasterror_str();
}

// The transport takes one IPv4 address; a lookup waits no longer than a stop allows.
std::expected<sockaddr_in, std::string> resolve(const std::string& host, std::uint16_t port,
                                                const std::stop_token& stop) {
  auto found = util::lookup_host(host, port, SOCK_DGRAM, AF_INET, kLookupTimeout, stop);
  if (!found) {
    const auto& e = found.error();
    if (e.kind == util::LookupFailure::NoAnswer) return std::unexpected(util::unresolved_text(host, port, e.cause));
    if (e.kind == util::LookupFailure::Cancelled) return std::unexpected(std::string("connection cancelled"));
    return std::unexpected(fmt::format("cannot resolve '{}': {}", host, e.cause));
  }
  sockaddr_in a{};
  std::memcpy(&a, &found->front().address, sizeof a);
  a.sin_port = htons(port);
  return a;
}

std::string peer_text(const sockaddr_in& a) {
  char buf[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &a.sin_addr, buf, sizeof buf);
  return fmt::format("{}:{}", buf, ntohs(a.sin_port));
}

bool set_flag(SRTSOCKET s, SRT_SOCKOPT opt, int value) {
  return srt_setsockflag(s, opt, &value, sizeof value) == 0;
}

// Sends one packet as messages of at most kMaxMessage bytes.
bool send_packet(SRTSOCKET s, std::span<const std::uint8_t> bytes, std::string& error) {
  // A packet of 3000 bytes goes out as 1316, 1316 and 368 bytes. The sockets do not block on
  // sending, so a full send buffer is an error as well, and messages already sent are not taken
  // back.
  for (std::size_t at = 0; at < bytes.size(); at += kMaxMessage) {
    const std::size_t n = std::min(kMaxMessage, bytes.size() - at);
    if (srt_sendmsg2(s, reinterpret_cast<const char*>(bytes.data() + at), static_cast<int>(n), nullptr) == SRT_ERROR) {
      error = last_error();
      return false;
    }
  }
  return true;
}

// One connection of the worker. cursor is the sequence number of the next packet to read from the
// channel; a socket set to SRT_INVALID_SOCK marks the entry for removal.
struct Client {
  SRTSOCKET socket;
  std::string peer;
  std::uint64_t cursor;
};

}  // namespace

// State that the output and its worker both reach, kept alive by shared pointers. The mutex guards
// header; running turns false when a caller's connection is lost, and stop asks the worker to end.
struct SrtOutput::Shared {
  std::mutex header_mutex;
  std::optional<broadcast::Bytes> header;  // the first non-empty packet ever sent
  std::atomic<bool> running{false};
  std::atomic<bool> stop{false};
};

namespace {

struct Loop {
  std::string id;
  bool caller;
  SRTSOCKET socket;  // the listener, or the caller's connection
  std::shared_ptr<SrtOutput::Shared> shared;
  std::shared_ptr<PacketChannel> channel;
  std::uint64_t caller_cursor;

  void close_client(Client& c, const std::string& why) {
    if (!why.empty()) support::log_info(kLog, "[srt] Client {} disconnected: {}", c.peer, why);
    support::log_info(kLog, "[srt] Client {} finished session", c.peer);
    srt_close(c.socket);
    c.socket = SRT_INVALID_SOCK;
  }

  void accept_new(std::vector<Client>& clients) {
    while (true) {
      sockaddr_in peer{};
      int len = sizeof peer;
      SRTSOCKET s = srt_accept(socket, reinterpret_cast<sockaddr*>(&peer), &len);
      if (s == SRT_INVALID_SOCK) return;
      // Without this, one slow client could block the worker and with it all the others.
      set_flag(s, SRTO_SNDSYN, 0);
      // Join first, read the header afterwards: send_encoded stores the header before it pushes,
      // so a client that finds no header yet still gets the first packet through its cursor. The
      // other way round, that packet could be stored and pushed in between, and the client would
      // get neither.
      Client c{s, peer_text(peer), channel->join()};
      support::log_info(kLog, "[srt] Client connected from {} to {}", c.peer, id);
      std::optional<broadcast::Bytes> header;
      {
        std::lock_guard lock(shared->header_mutex);
        header = shared->header;
      }
      std::string error;
      if (header && !send_packet(s, *header, error)) {
        support::log_warn(kLog, "[srt] Failed to send initial header to {}: {}", c.peer, error);
        srt_close(s);
        continue;
      }
      clients.push_back(std::move(c));
    }
  }

  // Sends what the channel holds for `c`; false when its connection ended.
  bool feed(Client& c, std::vector<SharedPacket>& batch) {
    batch.clear();
    auto r = channel->take(c.cursor, batch);
    // With 200 packets pushed and 128 kept, the oldest is number 72: a cursor of 72 still gets all
    // 128, while one of 71 has lost a packet and ends the connection.
    if (r == PacketChannel::Take::Lagged) {
      close_client(c, fmt::format("fell more than {} packets behind", kChannelCapacity));
      return false;
    }
    std::string error;
    for (const auto& p : batch) {
      if (!send_packet(c.socket, *p, error)) {
        if (caller) {
          support::log_warn(kLog, "[srt] Send error on {}: {}", id, error);
          srt_close(c.socket);
          c.socket = SRT_INVALID_SOCK;
        } else {
          close_client(c, error);
        }
        return false;
      }
    }
    // The packets left in the channel were sent above before the close is acted on. A caller's
    // socket stays open here, because run closes it after its loop.
    if (r == PacketChannel::Take::Closed) {
      if (!caller) close_client(c, "");
      return false;
    }
    return true;
  }

  void run() {
    std::vector<Client> clients;
    std::vector<SharedPacket> batch;
    if (caller) clients.push_back({socket, id, caller_cursor});
    while (!shared->stop.load()) {
      if (!caller) accept_new(clients);
      // The result is not needed: feed marks a closed connection by its socket, and such entries
      // are erased only afterwards, since erasing inside the loop would invalidate the iteration.
      for (auto& c : clients) feed(c, batch);
      std::erase_if(clients, [](const Client& c) { return c.socket == SRT_INVALID_SOCK; });
      if (caller && clients.empty()) {
        // Makes the next send_encoded report the lost connection. The finished thread still has to
        // be joined, which stop does.
        shared->running = false;
        support::log_info(kLog, "[srt] Caller worker shutdown for {}", id);
        return;
      }
      // Waiting on next() alone could sleep through a push that came after a client was fed: with
      // a cursor of 10 and next() now 11, the oldest is 10 and wait returns at once. With no
      // clients it is next() itself.
      std::uint64_t oldest = channel->next();
      for (const auto& c : clients) oldest = std::min(oldest, c.cursor);
      channel->wait(oldest, caller ? kCallerIdle : kAcceptPoll);
    }
    for (auto& c : clients) {
      srt_close(c.socket);
      if (caller) support::log_info(kLog, "[srt] Caller worker shutdown for {}", id);
    }
    if (!caller) srt_close(socket);
  }
};

// Waits for a caller's non-blocking connect in slices of kConnectSlice, so that a stop
// is seen within one; libsrt's own connect time-out ends a connect nobody answers.
std::expected<void, std::string> await_connection(SRTSOCKET s, const std::stop_token& stop) {
  const int eid = srt_epoll_create();
  if (eid < 0) return std::unexpected(last_error());
  int events = SRT_EPOLL_OUT | SRT_EPOLL_ERR;
  srt_epoll_add_usock(eid, s, &events);
  std::expected<void, std::string> result;
  while (true) {
    if (stop.stop_requested()) {
      result = std::unexpected(std::string("connection cancelled"));
      break;
    }
    SRTSOCKET readable[1], writable[1];
    int readable_n = 1, writable_n = 1;
    srt_epoll_wait(eid, readable, &readable_n, writable, &writable_n, kConnectSlice.count(), nullptr, nullptr, nullptr,
                   nullptr);
    // The socket's state decides, not the poll's result, so a slice that timed out is judged the
    // same way. On failure the socket is left open for start_until to close.
    const auto state = srt_getsockstate(s);
    if (state == SRTS_CONNECTED) break;
    if (state != SRTS_CONNECTING && state != SRTS_OPENED) {
      result =
          std::unexpected(fmt::format("Connection setup failure: {}", srt_rejectreason_str(srt_getrejectreason(s))));
      break;
    }
  }
  srt_epoll_release(eid);
  return result;
}

}  // namespace

std::optional<std::string> passphrase_problem(const std::string& passphrase) {
  if (passphrase.empty() || (passphrase.size() >= 10 && passphrase.size() <= 79)) return std::nullopt;
  return fmt::format("the SRT passphrase must be 10 to 79 characters long (it has {})", passphrase.size());
}

SrtOutput::SrtOutput(SrtConfig cfg)
    : cfg_(std::move(cfg)),
      id_(fmt::format("{}://{}:{}", cfg_.caller ? "srt-call" : "srt-listen", cfg_.host, cfg_.port)),
      shared_(std::make_shared<Shared>()) {}

broadcast::Status SrtOutput::start() {
  return start_until({});
}

broadcast::Status SrtOutput::start_until(std::stop_token cancel) {
  srt_once();
  // Ends an earlier run first: thread_ is assigned below, and assigning to a joinable std::thread
  // terminates the program.
  stop();
  const std::vector<std::string> secrets{cfg_.passphrase};
  auto fail = [&](std::string_view what, const std::string& cause) -> broadcast::Status {
    return std::unexpected(fmt::format("{} {} failed: {}", what, id_, redact_secrets(cause, secrets)));
  };
  const std::string_view what = cfg_.caller ? "SRT connect to" : "SRT listener bind to";
  if (auto bad = passphrase_problem(cfg_.passphrase)) return fail(what, *bad);
  auto addr = resolve(cfg_.host, cfg_.port, cancel);
  if (!addr) return fail(what, addr.error());

  // Callers share one local port, so that libsrt runs them all on one multiplexer.
  auto created = cfg_.caller ? create_caller_socket() : std::expected<SRTSOCKET, std::string>(srt_create_socket());
  if (!created || *created == SRT_INVALID_SOCK) return fail(what, created ? last_error() : created.error());
  SRTSOCKET s = *created;
  // The option takes an int, so 3000000000 is capped at 2147483647 instead of turning negative.
  // Latency and passphrase both have to be set before the connect or listen.
  set_flag(s, SRTO_LATENCY, static_cast<int>(std::min<std::uint32_t>(cfg_.latency_ms, INT32_MAX)));
  if (!cfg_.passphrase.empty() &&
      srt_setsockflag(s, SRTO_PASSPHRASE, cfg_.passphrase.data(), static_cast<int>(cfg_.passphrase.size())) != 0) {
    auto cause = last_error();
    srt_close(s);
    return fail(what, cause);
  }
  auto channel = std::make_shared<PacketChannel>(kChannelCapacity);
  std::uint64_t cursor = channel->join();
  if (cfg_.caller) {
    // Connected without blocking: the wait goes in slices that a stop can end.
    set_flag(s, SRTO_RCVSYN, 0);
    // A non-blocking connect normally returns before the handshake is done. Even an error return
    // is accepted while the socket is still connecting; await_connection then decides.
    if (srt_connect(s, reinterpret_cast<sockaddr*>(&*addr), sizeof *addr) == SRT_ERROR &&
        srt_getsockstate(s) != SRTS_CONNECTING) {
      auto cause = last_error();
      srt_close(s);
      return fail(what, cause);
    }
    if (auto connected = await_connection(s, cancel); !connected) {
      srt_close(s);
      return fail(what, connected.error());
    }
    // From here a full send buffer fails the send instead of blocking the worker, which would also
    // hold up stop at its join.
    set_flag(s, SRTO_SNDSYN, 0);
  } else {
    set_flag(s, SRTO_RCVSYN, 0);  // accept without waiting
    if (srt_bind(s, reinterpret_cast<sockaddr*>(&*addr), sizeof *addr) == SRT_ERROR || srt_listen(s, 16) == SRT_ERROR) {
      auto cause = last_error();
      srt_close(s);
      return fail(what, cause);
    }
  }
  sockaddr_in bound{};
  int len = sizeof bound;
  if (srt_getsockname(s, reinterpret_cast<sockaddr*>(&bound), &len) == 0) bound_port_ = ntohs(bound.sin_port);

  // Both flags are set before the thread exists: a stop left over from the last run would end the
  // loop at once, and setting running later could hide a connection the worker has already lost.
  shared_->stop = false;
  shared_->running = true;
  auto loop = std::make_shared<Loop>(Loop{id_, cfg_.caller, s, shared_, channel, cursor});
  auto thread = support::spawn_named("srt-output-worker", [loop] { loop->run(); });
  if (!thread) {
    shared_->running = false;
    srt_close(s);
    return std::unexpected(fmt::format("failed to create the SRT run time for {}: {}", id_, thread.error()));
  }
  thread_ = std::move(*thread);
  channel_ = std::move(channel);
  if (cfg_.caller)
    support::log_info(kLog, "[srt] connected {}", id_);
  else
    support::log_info(kLog, "[srt] listening on {}", id_);
  return {};
}

broadcast::Status SrtOutput::send_encoded(std::span<const std::uint8_t> bytes) {
  if (!channel_) return std::unexpected(fmt::format("[srt] Output {} not running", id_));
  if (cfg_.caller && !shared_->running.load())
    return std::unexpected(fmt::format("[srt] Caller connection lost on {}", id_));
  if (bytes.empty()) return {};
  auto packet = std::make_shared<const broadcast::Bytes>(bytes.begin(), bytes.end());
  {
    // The header is stored before the push, as accept_new counts on. Once set it is not replaced,
    // not even after a restart.
    std::lock_guard lock(shared_->header_mutex);
    if (!shared_->header) shared_->header = *packet;
  }
  channel_->push(std::move(packet));
  return {};
}

void SrtOutput::stop() {
  if (!channel_ && !thread_.joinable()) return;
  shared_->running = false;
  shared_->stop = true;
  // Wakes the worker, which as a caller could otherwise sleep for up to 1 s. The stop flag is
  // already set by then, so the loop ends at its next check.
  if (channel_) channel_->close();
  if (thread_.joinable()) thread_.join();
  channel_.reset();
  support::log_info(kLog, "[srt] Stopped {}", id_);
}

}  // namespace app_lib::broadcast::outputs::srt
