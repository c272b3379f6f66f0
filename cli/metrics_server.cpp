#include "metrics_server.h"

#include <microhttpd.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "engine_call.h"

namespace quorvel_cli {
namespace {

constexpr char kContentType[] = "text/plain; version=0.0.4; charset=utf-8";
constexpr char kIndexPage[] = "quorvel-cli monitor: the metrics are at /metrics\n";
// A scraper that sends nothing for this long is dropped.
constexpr unsigned kConnectionTimeoutSeconds = 10;
constexpr unsigned kServerThreads = 2;

// HOST and PORT of "HOST:PORT" or "[HOST]:PORT".
std::pair<std::string, std::string> split_address(const std::string &address) {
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
  const int resolved = getaddrinfo(host.empty() ? nullptr : host.c_str(), port.c_str(), &hints, &found);
  if (resolved != 0) throw UsageError("--listen " + address + ": " + gai_strerror(resolved));
  std::string failure;
  int fd = -1;
  for (const addrinfo *a = found; a != nullptr && fd < 0; a = a->ai_next) {
    fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) {
      failure = std::strerror(errno);
      continue;
    }
    const int on = 1;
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
  if (status == MHD_HTTP_METHOD_NOT_ALLOWED) MHD_add_response_header(response, MHD_HTTP_HEADER_ALLOW, "GET, HEAD");
  return queue(connection, status, response);
}

void release_text(void *text) { delete static_cast<std::shared_ptr<const std::string> *>(text); }

MHD_Result answer(void *cls, MHD_Connection *connection, const char *url, const char *method, const char *,
                  const char *, size_t *, void **) {
  if (std::strcmp(method, MHD_HTTP_METHOD_GET) != 0 && std::strcmp(method, MHD_HTTP_METHOD_HEAD) != 0) {
    return queue_text(connection, MHD_HTTP_METHOD_NOT_ALLOWED, "only GET and HEAD are served\n");
  }
  if (std::strcmp(url, "/") == 0) return queue_text(connection, MHD_HTTP_OK, kIndexPage);
  if (std::strcmp(url, "/metrics") != 0) return queue_text(connection, MHD_HTTP_NOT_FOUND, "not found\n");

  // The response holds its own reference to the text, so a slow reader
  // keeps the text it began with while newer snapshots are published.
  auto *text = new std::shared_ptr<const std::string>(static_cast<MetricsServer *>(cls)->current_text());
  // libmicrohttpd only reads the buffer, though its parameter is not const.
  MHD_Response *response = MHD_create_response_from_buffer_with_free_callback_cls(
      (*text)->size(), const_cast<char *>((*text)->data()), release_text, text);
  if (response == nullptr) {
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
  daemon_ = MHD_start_daemon(
      MHD_USE_AUTO_INTERNAL_THREAD | MHD_USE_ERROR_LOG, 0, nullptr, nullptr, &answer, this,
      MHD_OPTION_LISTEN_SOCKET, listen_fd, MHD_OPTION_THREAD_POOL_SIZE, kServerThreads,
      MHD_OPTION_CONNECTION_TIMEOUT, kConnectionTimeoutSeconds, MHD_OPTION_END);
  if (daemon_ == nullptr) {
    close(listen_fd);
    throw CommandError("cannot serve metrics on " + address + ": the HTTP server did not start");
  }
}

// Stopping the server also closes the listening socket it was given.
MetricsServer::~MetricsServer() { MHD_stop_daemon(daemon_); }

void MetricsServer::publish(SnapshotPointer snapshot) {
  std::lock_guard lock(snapshot_mutex_);
  snapshot_ = std::move(snapshot);
}

std::shared_ptr<const std::string> MetricsServer::current_text() {
  SnapshotPointer snapshot;
  {
    std::lock_guard lock(snapshot_mutex_);
    snapshot = snapshot_;
  }
  std::lock_guard lock(text_mutex_);
  if (snapshot != text_snapshot_) {
    text_ = std::make_shared<const std::string>(exposition_text(*snapshot, version_));
    text_snapshot_ = std::move(snapshot);
  }
  return text_;
}

}  // namespace quorvel_cli
