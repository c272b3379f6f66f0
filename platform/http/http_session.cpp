#include "http_session.h"

#include <curl/curl.h>
#include <dlfcn.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string_view>
#include <utility>

#include "no_destructor.h"
#include "site_address.h"

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

// The longest a blocking call sleeps in one poll, so the halt check, the
// stall limit and the deadline are looked at often enough.
constexpr int kPollMs = 100;
// Names the file of trusted certificates that replaces the system's trust
// store, as OpenSSL's own tools read it.
constexpr char kTrustedCertificatesVariable[] = "SSL_CERT_FILE";
// A redirect loop must end; no real site needs more hops than this.
constexpr long kMaxRedirects = 30;
// Bytes curl receives per read from the socket (the curl tool uses as many):
// larger reads keep a big page's elapsed time close to the network's.
constexpr long kReceiveBuffer = 100 * 1024;

void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

class CurlHttpSession final : public HttpSession {
 public:
  CurlHttpSession(std::string agent, HttpLimits limits) : agent_(std::move(agent)), limits_(limits) {
    init_curl_once();
  }
  ~CurlHttpSession() override { close_connection(); }
  CurlHttpSession(const CurlHttpSession &) = delete;
  CurlHttpSession &operator=(const CurlHttpSession &) = delete;

  void set_status_callback(HttpStatusCallback callback) override { status_ = std::move(callback); }
  void set_halt_check(HttpHaltCheck check) override { halt_ = std::move(check); }

  bool connect(const std::string &host, const std::string &user_name) override {
    if (connected_) return false;
    connected_ = true;
    host_ = host;
    user_name_ = user_name;
    return true;
  }

  void set_ipv6(bool ipv6) override { ipv6_ = ipv6; }
  bool open_request(const std::string &path) override;
  bool send_request() override;
  bool status_code(std::string *text) override;
  bool read(std::size_t wanted, std::size_t *count) override;
  bool close_request() override;

  bool close_connection() override {
    if (!connected_) return false;
    if (easy_ != nullptr) close_request();
    connected_ = false;
    return true;
  }

 private:
  void notify(HttpStatus status) {
    if (status_) status_(status);
  }
  void note_activity() { last_byte_ = Clock::now(); }
  // Whether the final answer's head is in (send_request() may return).
  bool answered() const { return final_head_ || body_started_ || (done_ && result_ == CURLE_OK); }
  // Runs the transfer until `ready()` holds or it ends.
  template <typename Ready>
  void drive(Ready ready);
  void finish(CURLcode result) {
    done_ = true;
    result_ = result;
  }
  void end_of_head();

  static int on_resolver_start(void *, void *, void *self);
  static curl_socket_t on_open_socket(void *self, curlsocktype purpose, curl_sockaddr *address);
  static int on_prereq(void *self, char *, char *, int, int);
  static size_t on_header(char *line, size_t size, size_t count, void *self);
  static size_t on_body(char *data, size_t size, size_t count, void *self);

  const std::string agent_;
  const HttpLimits limits_;
  HttpStatusCallback status_;
  HttpHaltCheck halt_;

  bool connected_ = false;
  std::string host_;
  std::string user_name_;
  bool ipv6_ = false;

  // The open request; all null when none is.
  CURLM *multi_ = nullptr;
  CURL *easy_ = nullptr;
  curl_slist *headers_ = nullptr;

  // The state of the request's transfer.
  bool sent_ = false;
  bool done_ = false;
  CURLcode result_ = CURLE_OK;
  bool in_head_ = false;
  long head_status_ = 0;
  bool head_has_location_ = false;
  bool final_head_ = false;
  bool body_started_ = false;
  // True from the moment a connection is wanted until its first socket is
  // opened: that socket marks the end of the name lookup.
  bool awaiting_socket_ = true;
  // The stall limit runs from the established connection on.
  bool stall_clock_running_ = false;
  Clock::time_point last_byte_{};
  // When the whole request must have ended; set by send_request().
  Clock::time_point deadline_{};
  // Body bytes received and those already given out by read().
  uint64_t received_ = 0;
  uint64_t counted_out_ = 0;
};

bool CurlHttpSession::open_request(const std::string &path) {
  if (!connected_ || easy_ != nullptr) return false;
  const std::string address = request_url(host_, path);
  if (address.empty()) return false;
  multi_ = curl_multi_init();
  easy_ = curl_easy_init();
  for (const char *header : {"Accept: */*", "Cache-Control: no-cache", "Pragma: no-cache"}) {
    curl_slist *longer = curl_slist_append(headers_, header);
    if (longer == nullptr) break;
    headers_ = longer;
  }
  if (multi_ == nullptr || easy_ == nullptr || headers_ == nullptr) {
    close_request();
    return false;
  }
  const long connect_ms = static_cast<long>(limits_.connect.count());
  bool ok = curl_easy_setopt(easy_, CURLOPT_URL, address.c_str()) == CURLE_OK &&
            curl_easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK &&
            curl_easy_setopt(easy_, CURLOPT_REDIR_PROTOCOLS_STR, "http,https") == CURLE_OK &&
            curl_easy_setopt(easy_, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK &&
            curl_easy_setopt(easy_, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK &&
            curl_easy_setopt(easy_, CURLOPT_PATH_AS_IS, 1L) == CURLE_OK &&
            curl_easy_setopt(easy_, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1)) == CURLE_OK &&
            curl_easy_setopt(easy_, CURLOPT_USERAGENT, agent_.c_str()) == CURLE_OK &&
            curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, headers_) == CURLE_OK &&
            curl_easy_setopt(easy_, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK &&
            curl_easy_setopt(easy_, CURLOPT_MAXREDIRS, kMaxRedirects) == CURLE_OK &&
            curl_easy_setopt(easy_, CURLOPT_FRESH_CONNECT, 1L) == CURLE_OK &&
            curl_easy_setopt(easy_, CURLOPT_FORBID_REUSE, 1L) == CURLE_OK &&
            curl_easy_setopt(easy_, CURLOPT_DNS_CACHE_TIMEOUT, 0L) == CURLE_OK &&
            curl_easy_setopt(easy_, CURLOPT_IPRESOLVE, ipv6_ ? CURL_IPRESOLVE_V6 : CURL_IPRESOLVE_V4) == CURLE_OK &&
            curl_easy_setopt(easy_, CURLOPT_CONNECTTIMEOUT_MS, connect_ms) == CURLE_OK &&
            curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
            // An abandoned request leaves a name lookup that is still running
            // to finish in its own thread instead of waiting for it.
            curl_easy_setopt(easy_, CURLOPT_QUICK_EXIT, 1L) == CURLE_OK &&
            curl_easy_setopt(easy_, CURLOPT_BUFFERSIZE, kReceiveBuffer) == CURLE_OK &&
            curl_easy_setopt(easy_, CURLOPT_RESOLVER_START_FUNCTION, &on_resolver_start) == CURLE_OK &&
            curl_easy_setopt(easy_, CURLOPT_RESOLVER_START_DATA, this) == CURLE_OK &&
            curl_easy_setopt(easy_, CURLOPT_OPENSOCKETFUNCTION, &on_open_socket) == CURLE_OK &&
            curl_easy_setopt(easy_, CURLOPT_OPENSOCKETDATA, this) == CURLE_OK &&
            curl_easy_setopt(easy_, CURLOPT_PREREQFUNCTION, &on_prereq) == CURLE_OK &&
            curl_easy_setopt(easy_, CURLOPT_PREREQDATA, this) == CURLE_OK &&
            curl_easy_setopt(easy_, CURLOPT_HEADERFUNCTION, &on_header) == CURLE_OK &&
            curl_easy_setopt(easy_, CURLOPT_HEADERDATA, this) == CURLE_OK &&
            curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &on_body) == CURLE_OK &&
            curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this) == CURLE_OK;
  const char *trusted = std::getenv(kTrustedCertificatesVariable);
  if (ok && trusted != nullptr && trusted[0] != '\0') {
    ok = curl_easy_setopt(easy_, CURLOPT_CAINFO, trusted) == CURLE_OK &&
         curl_easy_setopt(easy_, CURLOPT_CAPATH, static_cast<const char *>(nullptr)) == CURLE_OK;
  }
  // With more than one method allowed, curl first asks without credentials
  // and offers them only after a 401 names the methods the server takes.
  // Only the methods that send the given user name are allowed: Negotiate
  // and NTLM would hand a server that asks for them the credentials of the
  // user running the program (a Kerberos ticket, for one) instead.
  if (ok && !user_name_.empty()) {
    const auto methods = static_cast<unsigned long>(CURLAUTH_BASIC | CURLAUTH_DIGEST);
    ok = curl_easy_setopt(easy_, CURLOPT_USERNAME, user_name_.c_str()) == CURLE_OK &&
         curl_easy_setopt(easy_, CURLOPT_PASSWORD, "") == CURLE_OK &&
         curl_easy_setopt(easy_, CURLOPT_HTTPAUTH, methods) == CURLE_OK;
  }
  if (!ok) {
    close_request();
    return false;
  }
  return true;
}

bool CurlHttpSession::send_request() {
  if (easy_ == nullptr || sent_) return false;
  sent_ = true;
  deadline_ = Clock::now() + limits_.deadline;
  if (curl_multi_add_handle(multi_, easy_) != CURLM_OK) {
    finish(CURLE_FAILED_INIT);
    return false;
  }
  drive([this] { return final_head_ || body_started_; });
  return answered();
}

bool CurlHttpSession::status_code(std::string *text) {
  if (!sent_ || !answered()) return false;
  long code = 0;
  if (curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &code) != CURLE_OK || code == 0) return false;
  *text = std::to_string(code);
  return true;
}

bool CurlHttpSession::read(std::size_t wanted, std::size_t *count) {
  *count = 0;
  if (!sent_ || !answered()) return false;
  drive([this, wanted] { return received_ - counted_out_ >= wanted; });
  const std::size_t n = static_cast<std::size_t>(std::min<uint64_t>(received_ - counted_out_, wanted));
  counted_out_ += n;
  *count = n;
  // A short count must mean the body's end, so once the transfer failed
  // every short count is a failure.
  return n == wanted || result_ == CURLE_OK;
}

bool CurlHttpSession::close_request() {
  if (easy_ == nullptr && multi_ == nullptr) return false;
  if (multi_ != nullptr && easy_ != nullptr) curl_multi_remove_handle(multi_, easy_);
  curl_easy_cleanup(easy_);
  curl_multi_cleanup(multi_);
  curl_slist_free_all(headers_);
  easy_ = nullptr;
  multi_ = nullptr;
  headers_ = nullptr;
  sent_ = done_ = in_head_ = head_has_location_ = final_head_ = body_started_ = false;
  stall_clock_running_ = false;
  awaiting_socket_ = true;
  result_ = CURLE_OK;
  head_status_ = 0;
  received_ = counted_out_ = 0;
  return true;
}

template <typename Ready>
void CurlHttpSession::drive(Ready ready) {
  while (!done_ && !ready()) {
    int running = 0;
    if (curl_multi_perform(multi_, &running) != CURLM_OK) {
      finish(CURLE_FAILED_INIT);
      break;
    }
    int queued = 0;
    while (CURLMsg *message = curl_multi_info_read(multi_, &queued)) {
      if (message->msg == CURLMSG_DONE) finish(message->data.result);
    }
    if (done_) break;
    // Looked at after every step of the transfer, before a body that keeps
    // coming could make the caller ready again and again.
    if (Clock::now() >= deadline_) {
      finish(CURLE_OPERATION_TIMEDOUT);
      break;
    }
    if (ready()) break;
    if (halt_ && halt_()) {
      finish(CURLE_ABORTED_BY_CALLBACK);
      break;
    }
    if (stall_clock_running_ && Clock::now() - last_byte_ > limits_.stall) {
      finish(CURLE_OPERATION_TIMEDOUT);
      break;
    }
    curl_multi_poll(multi_, nullptr, 0, kPollMs, nullptr);
  }
}

// A head is final unless curl goes on to another request: after an
// informational answer, a redirect it follows, or a request for credentials
// it may answer. In the last case the final answer shows itself by its body
// or the transfer's end.
void CurlHttpSession::end_of_head() {
  const int kind = static_cast<int>(head_status_ / 100);
  if (kind == 1) return;
  if (kind == 3 && head_has_location_ && head_status_ != 304) return;
  if (head_status_ == 401 || head_status_ == 407) return;
  final_head_ = true;
}

int CurlHttpSession::on_resolver_start(void *, void *, void *self) {
  auto *session = static_cast<CurlHttpSession *>(self);
  session->awaiting_socket_ = true;
  session->notify(HttpStatus::resolving_name);
  return 0;
}

curl_socket_t CurlHttpSession::on_open_socket(void *self, curlsocktype, curl_sockaddr *address) {
  auto *session = static_cast<CurlHttpSession *>(self);
  if (session->awaiting_socket_) {
    session->awaiting_socket_ = false;
    session->stall_clock_running_ = false;
    session->notify(HttpStatus::name_resolved);
  }
  return socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

int CurlHttpSession::on_prereq(void *self, char *, char *, int, int) {
  auto *session = static_cast<CurlHttpSession *>(self);
  session->awaiting_socket_ = true;
  session->stall_clock_running_ = true;
  session->note_activity();
  session->notify(HttpStatus::connected_to_server);
  return CURL_PREREQFUNC_OK;
}

size_t CurlHttpSession::on_header(char *line, size_t size, size_t count, void *self) {
  auto *session = static_cast<CurlHttpSession *>(self);
  const size_t length = size * count;
  session->note_activity();
  // Trailers of a chunked body come here too; they are no answer head.
  if (session->final_head_ || session->body_started_) return length;
  const std::string_view text(line, length);
  if (!session->in_head_) {
    session->in_head_ = true;
    session->head_has_location_ = false;
    session->notify(HttpStatus::receiving_response);
  }
  if (text == "\r\n" || text == "\n") {
    session->in_head_ = false;
    curl_easy_getinfo(session->easy_, CURLINFO_RESPONSE_CODE, &session->head_status_);
    session->end_of_head();
  } else if (text.size() >= 9 && curl_strnequal(text.data(), "location:", 9)) {
    session->head_has_location_ = true;
  }
  return length;
}

size_t CurlHttpSession::on_body(char *, size_t size, size_t count, void *self) {
  auto *session = static_cast<CurlHttpSession *>(self);
  const size_t length = size * count;
  session->note_activity();
  session->body_started_ = true;
  const uint64_t room = session->limits_.body_cap - session->received_;
  if (length > room) {
    // Counted up to the cap; a short return makes curl end the transfer.
    session->received_ = session->limits_.body_cap;
    return 0;
  }
  session->received_ += length;
  return length;
}

// The installed factory and the lock that guards it. They are never
// destroyed: this library's statics go before the engine's at unload, while
// the engine's monitor may still be halting a worker that is about to open a
// session.
struct InstalledFactory {
  std::mutex mutex;
  HttpSessionFactory factory;
};

InstalledFactory &installed() {
  static NoDestructor<InstalledFactory> slot;
  return slot.get();
}

}  // namespace

void prepare_http_sessions() {
  init_curl_once();
  // A lookup thread that an abandoned request left running executes libcurl's
  // code; libcurl stays mapped for good so that thread never returns into
  // unmapped code after the engine that loaded libcurl is unloaded.
  Dl_info info;
  if (dladdr(reinterpret_cast<void *>(&curl_easy_init), &info) != 0 && info.dli_fname != nullptr) {
    dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
  }
}

std::unique_ptr<HttpSession> make_curl_http_session(const std::string &agent, HttpLimits limits) {
  return std::make_unique<CurlHttpSession>(agent, limits);
}

std::unique_ptr<HttpSession> open_http_session(const std::string &agent) {
  HttpSessionFactory factory;
  {
    std::lock_guard<std::mutex> lock(installed().mutex);
    factory = installed().factory;
  }
  return factory ? factory(agent) : make_curl_http_session(agent);
}

void set_http_session_factory(HttpSessionFactory factory) {
  std::lock_guard<std::mutex> lock(installed().mutex);
  installed().factory = std::move(factory);
}

}  // namespace platform
