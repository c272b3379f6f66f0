/*
 * Serves the keeper's snapshots as Prometheus text over HTTP with libmicrohttpd. The constructor
 * binds its own listening socket, resolves the URL from it and starts a pooled daemon with
 * connection limits. It also starts a thread that cuts connections held past a deadline, using a
 * table kept current by libmicrohttpd's open and close notifications. publish swaps in the newest
 * snapshot. current_text renders it once per snapshot and caches the result. A shared byte counter
 * stops new renderings once the living texts use too much memory.
 */
#include "metrics_server.h"

#include <microhttpd.h>
#include <netdb.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <set>

#include "command_error.h"

namespace quorvel_cli {
namespace {

constexpr char kContentType[] = "text/plain; version=0.0.4; charset=utf-8";
constexpr char kIndexPage[] = "quorvel-cli monitor: the metrics are at /metrics\n";
constexpr unsigned kServerThreads = 2;

// HOST and PORT of "HOST:PORT" or "[HOST]:PORT".
std::pair<std::string, std::string> split_address(const std::string &address) {
  // rfind takes the last colon, so IPv6 works. For "[::1]:9717" the host becomes "[::1]", then
  // "::1", and the port "9717". A missing port or a trailing colon is a usage error.
  const size_t colon = address.rfind(':');
  if (colon == std::string::npos || colon + 1 == address.size()) {
    throw UsageError("--listen " + address + ": give an address and a port, as 127.0.0.1:9717");
  }
  std::string host = address.substr(0, colon);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  return {host, address.substr(colon + 1)};
}

// A listening TCP socket on the address; its descriptor.
int listen_on(const std::string &address) {
  const auto [host, port] = split_address(address);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo *found = nullptr;
  // An empty host, as in ":9717", passes nullptr. With AI_PASSIVE that binds the wildcard
  // addresses. AI_NUMERICSERV rejects service names such as "http".
  const int resolved = getaddrinfo(host.empty() ? nullptr : host.c_str(), port.c_str(), &hints, &found);
  if (resolved != 0) throw UsageError("--listen " + address + ": " + gai_strerror(resolved));
  std::string failure;
  int fd = -1;
  // Tries each resolved address until one binds and listens. `failure` keeps the latest error for
  // the message if none does.
  for (const addrinfo *a = found; a != nullptr && fd < 0; a = a->ai_next) {
    // SOCK_CLOEXEC keeps the listening descriptor out of any child process.
    fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) {
      failure = std::strerror(errno);
      continue;
    }
    const int on = 1;
    // Lets a restarted monitor bind the port again while old connections linger in TIME_WAIT; its
    // result is ignored.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (bind(fd, a->ai_addr, a->ai_addrlen) != 0 || listen(fd, SOMAXCONN) != 0) {
      failure = std::strerror(errno);
      close(fd);
      fd = -1;
    }
  }
  freeaddrinfo(found);
  if (fd < 0) throw CommandError("cannot listen on " + address + ": " + failure);
  return fd;
}

// "http://HOST:PORT/metrics" for the socket's bound address.
std::string metrics_url(int fd) {
  // With port 0, getsockname yields the port the kernel picked. If it fails, the URL shows "?" for
  // host and port.
  sockaddr_storage bound{};
  socklen_t length = sizeof bound;
  char host[NI_MAXHOST] = "?";
  char port[NI_MAXSERV] = "?";
  if (getsockname(fd, reinterpret_cast<sockaddr *>(&bound), &length) == 0) {
    getnameinfo(reinterpret_cast<sockaddr *>(&bound), length, host, sizeof host, port, sizeof port,
                NI_NUMERICHOST | NI_NUMERICSERV);
  }
  const std::string shown = bound.ss_family == AF_INET6 ? std::string("[") + host + "]" : host;
  return "http://" + shown + ":" + port + "/metrics";
}

// MHD_queue_response holds its own reference to the response, so this reference can be dropped
// whether or not queuing succeeded.
MHD_Result queue(MHD_Connection *connection, unsigned status, MHD_Response *response) {
  const MHD_Result queued = MHD_queue_response(connection, status, response);
  MHD_destroy_response(response);
  return queued;
}

MHD_Result queue_text(MHD_Connection *connection, unsigned status, const char *text) {
  MHD_Response *response =
      MHD_create_response_from_buffer(std::strlen(text), const_cast<char *>(text), MHD_RESPMEM_PERSISTENT);
  if (response == nullptr) return MHD_NO;
  MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, "text/plain; charset=utf-8");
  // A 405 answer carries the Allow header listing the methods that are served.
  if (status == MHD_HTTP_METHOD_NOT_ALLOWED) MHD_add_response_header(response, MHD_HTTP_HEADER_ALLOW, "GET, HEAD");
  return queue(connection, status, response);
}

// libmicrohttpd's messages, each kind (its format) written once: a flood of
// refused connections must not become a flood of log lines.
void log_once(void *, const char *format, va_list arguments) {
  // Keyed by the format string's address, so the same message with different arguments is still
  // written once. vsnprintf cuts longer messages at 511 characters.
  static std::mutex mutex;
  static std::set<const char *> said;
  {
    std::lock_guard lock(mutex);
    if (!said.insert(format).second) return;
  }
  char text[512];
  std::vsnprintf(text, sizeof text, format, arguments);
  std::string message = text;
  while (!message.empty() && message.back() == '\n') message.pop_back();
  std::cerr << "quorvel-cli: metrics server: " << message << " (said once; later ones are not logged)" << std::endl;
}

void notify_connection(void *server, MHD_Connection *connection, void **, MHD_ConnectionNotificationCode code) {
  auto *self = static_cast<MetricsServer *>(server);
  // Every other notification code is treated as the close.
  if (code == MHD_CONNECTION_NOTIFY_STARTED) {
    self->connection_opened(connection);
  } else {
    self->connection_closed(connection);
  }
}

// Frees the heap-held reference when libmicrohttpd destroys the response. The text itself goes
// when its last reference does.
void release_text(void *text) { delete static_cast<std::shared_ptr<const std::string> *>(text); }

MHD_Result answer(void *cls, MHD_Connection *connection, const char *url, const char *method, const char *,
                  const char *, size_t *, void **) {
  // Marked before the method check, so even a refused request exempts the connection from the
  // busy-time cut.
  static_cast<MetricsServer *>(cls)->request_received(connection);
  if (std::strcmp(method, MHD_HTTP_METHOD_GET) != 0 && std::strcmp(method, MHD_HTTP_METHOD_HEAD) != 0) {
    return queue_text(connection, MHD_HTTP_METHOD_NOT_ALLOWED, "only GET and HEAD are served\n");
  }
  if (std::strcmp(url, "/") == 0) return queue_text(connection, MHD_HTTP_OK, kIndexPage);
  if (std::strcmp(url, "/metrics") != 0) return queue_text(connection, MHD_HTTP_NOT_FOUND, "not found\n");

  // The response holds its own reference to the text, so a slow reader
  // keeps the text it began with while newer snapshots are published.
  std::shared_ptr<const std::string> current = static_cast<MetricsServer *>(cls)->current_text();
  // current_text returns nullptr when rendering would exceed the text memory budget; the client
  // then gets 503.
  if (current == nullptr) return queue_text(connection, MHD_HTTP_SERVICE_UNAVAILABLE, "busy; try again\n");
  // The response carries this heap-allocated reference as its free-callback argument, so the text
  // lives as long as libmicrohttpd sends it.
  auto *text = new std::shared_ptr<const std::string>(std::move(current));
  // libmicrohttpd only reads the buffer, though its parameter is not const.
  MHD_Response *response = MHD_create_response_from_buffer_with_free_callback_cls(
      (*text)->size(), const_cast<char *>((*text)->data()), release_text, text);
  if (response == nullptr) {
    // The response was never made, so its reference is released here.
    release_text(text);
    return MHD_NO;
  }
  MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, kContentType);
  return queue(connection, MHD_HTTP_OK, response);
}

}  // namespace

MetricsServer::MetricsServer(const std::string &address, std::string version)
    : version_(std::move(version)), snapshot_(std::make_shared<MetricsSnapshot>()) {
  const int listen_fd = listen_on(address);
  url_ = metrics_url(listen_fd);
  rlimit descriptors{};
  // getrlimit's result is unchecked. On failure the zeroed rlim_cur gives a limit of 1 through the
  // clamp.
  getrlimit(RLIMIT_NOFILE, &descriptors);
  connection_limit_ = connection_limit(descriptors.rlim_cur);
  const unsigned limit = connection_limit_;
  // An internal thread pool of kServerThreads serves requests. The per-address limit is capped at
  // the total limit, so it never exceeds it.
  daemon_ = MHD_start_daemon(MHD_USE_AUTO_INTERNAL_THREAD | MHD_USE_ERROR_LOG, 0, nullptr, nullptr, &answer, this,
                             MHD_OPTION_EXTERNAL_LOGGER, &log_once, nullptr, MHD_OPTION_LISTEN_SOCKET, listen_fd,
                             MHD_OPTION_THREAD_POOL_SIZE, kServerThreads, MHD_OPTION_CONNECTION_TIMEOUT, kIdleSeconds,
                             MHD_OPTION_CONNECTION_LIMIT, limit, MHD_OPTION_PER_IP_CONNECTION_LIMIT,
                             std::min(kMaxConnectionsPerAddress, limit), MHD_OPTION_CONNECTION_MEMORY_LIMIT,
                             kConnectionMemory, MHD_OPTION_NOTIFY_CONNECTION, &notify_connection, this, MHD_OPTION_END);
  if (daemon_ == nullptr) {
    // The daemon did not start and so never took the socket, so it is closed here.
    close(listen_fd);
    throw CommandError("cannot serve metrics on " + address + ": the HTTP server did not start");
  }
  // Started only once the daemon runs; the destructor joins it after stopping the daemon.
  deadline_thread_ = std::thread([this] { enforce_deadlines(); });
}

// Stopping the server also closes the listening socket it was given; it
// closes the connections first, so the deadline thread goes last.
MetricsServer::~MetricsServer() {
  // Stopping the daemon closes every connection, and each close notification empties the table
  // before the deadline thread is told to stop.
  MHD_stop_daemon(daemon_);
  {
    std::lock_guard lock(connections_mutex_);
    stopping_ = true;
  }
  stop_requested_.notify_all();
  deadline_thread_.join();
}

unsigned MetricsServer::connection_limit(size_t descriptors) {
  // A quarter of the soft descriptor limit, kept between 1 and kMaxConnections. For example, 1024
  // descriptors give 256 unless kMaxConnections is lower.
  return static_cast<unsigned>(std::clamp<size_t>(descriptors / 4, 1, kMaxConnections));
}

void MetricsServer::connection_opened(MHD_Connection *connection) {
  // A connection whose descriptor cannot be read is not tracked, so the deadline thread never cuts
  // it.
  const MHD_ConnectionInfo *info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
  if (info == nullptr) return;
  std::lock_guard lock(connections_mutex_);
  // The new entry is neither requested nor cut, and its age counts from now.
  connections_[connection] = {info->connect_fd, std::chrono::steady_clock::now(), false, false};
}

void MetricsServer::request_received(MHD_Connection *connection) {
  std::lock_guard lock(connections_mutex_);
  const auto found = connections_.find(connection);
  if (found != connections_.end()) found->second.requested = true;
}

// libmicrohttpd tells of the close before it closes the socket, and this
// waits for the deadline thread to let go of the table: the thread never
// shuts down a descriptor that has been closed and perhaps reused.
void MetricsServer::connection_closed(MHD_Connection *connection) {
  std::lock_guard lock(connections_mutex_);
  connections_.erase(connection);
}

void MetricsServer::enforce_deadlines() {
  const auto deadline = std::chrono::seconds(kRequestDeadlineSeconds);
  const auto busy_deadline = std::chrono::seconds(kBusyRequestSeconds);
  std::unique_lock lock(connections_mutex_);
  // Wakes every 500 ms to check deadlines, and leaves at once when the destructor sets stopping_.
  while (!stop_requested_.wait_for(lock, std::chrono::milliseconds(500), [this] { return stopping_; })) {
    const auto now = std::chrono::steady_clock::now();
    // Busy means the table holds at least three quarters of the limit. For example, a limit of 256
    // makes 192 connections busy, counted in integers without rounding.
    const bool busy = connections_.size() * 4 >= connection_limit_ * 3;
    for (auto &[connection, open] : connections_) {
      const auto age = now - open.opened;
      // A connection is cut once it passes the deadline. When the server is busy, it is cut
      // earlier, at busy_deadline, if it has sent no request yet. A connection already cut is
      // skipped.
      if (open.cut || (age < deadline && !(busy && !open.requested && age >= busy_deadline))) continue;
      // The server sees the end of the stream at once and closes the
      // connection itself.
      shutdown(open.fd, SHUT_RDWR);
      open.cut = true;
    }
  }
}

void MetricsServer::publish(SnapshotPointer snapshot) {
  std::lock_guard lock(snapshot_mutex_);
  // Only the pointer is swapped under snapshot_mutex_, so request threads hold that lock just long
  // enough to copy it.
  snapshot_ = std::move(snapshot);
}

std::shared_ptr<const std::string> MetricsServer::current_text() {
  SnapshotPointer snapshot;
  {
    std::lock_guard lock(snapshot_mutex_);
    snapshot = snapshot_;
  }
  std::lock_guard lock(text_mutex_);
  // The text is rendered only when a new snapshot was published; otherwise every request shares
  // the cached text_.
  if (snapshot != text_snapshot_) {
    // text_bytes_ counts every living text, including older ones still held by slow readers. At or
    // above kAnswerMemory, no new text is rendered.
    if (text_bytes_->load() >= kAnswerMemory) return nullptr;
    auto made = std::make_unique<const std::string>(exposition_text(*snapshot, version_));
    *text_bytes_ += made->size();
    // The deleter captures the shared counter, not the server. It subtracts the text's size
    // whenever the last reference goes, whether that was the cache or a response.
    text_ = std::shared_ptr<const std::string>(made.release(), [bytes = text_bytes_](const std::string *text) {
      *bytes -= text->size();
      delete text;
    });
    // Remembers which snapshot the cached text shows, for the comparison above.
    text_snapshot_ = std::move(snapshot);
  }
  return text_;
}

}  // namespace quorvel_cli
