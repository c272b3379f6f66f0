// The HTTP session under the page probe: one GET of one page over HTTP/1.1,
// timed by the notifications it delivers while it runs.
//
// A session is the client side of one probe. Its operations follow the
// probe's order: connect() names the server, open_request() prepares a GET
// for a path, send_request() resolves the name, connects, sends and waits
// for the answer's head, status_code() and read() give the answer, and
// close_request(), close_connection() and the destructor release it all.
//
// Every request measures a fresh name lookup and a fresh connection: no
// connection is reused and no lookup is cached. Requests go to port 80 (the
// scheme's default, as no port can be written in the host), carry the agent
// name, "Accept: */*", "Cache-Control: no-cache" and "Pragma: no-cache", and
// are written to no cache. The user name given to connect() is offered only
// when the server asks for credentials (401); no request carries an
// Authorization header before that.
//
// Redirects to http and https addresses are followed (almost every site now
// answers http with a redirect to https); redirects to any other scheme (file,
// ftp, ...) are refused. The bytes counted are those of the last answer's body
// only, and send_request() returns with the final answer's head, so a caller's
// timing spans the whole chain. An https server's certificate must verify and
// name the host, or the request fails like any other: it is checked against
// the system's trust store or, when the environment sets SSL_CERT_FILE, against
// the certificates of that file alone, as OpenSSL's own tools read it (tests
// trust an authority of their own this way).
//
// The proxy the environment configures (http_proxy, https_proxy, no_proxy) is
// used, as a desktop client uses the system's preconfigured proxy. Names are
// looked up for IPv4 only, so the page is fetched from the address that the
// probe's ping reaches.
//
// Thread safety: a session belongs to the thread that opened it (one session
// per probing thread); its notifications and its halt check run on that
// thread, inside send_request() and read(). Different sessions may run on
// different threads at the same time.
#ifndef QUORVEL_PLATFORM_HTTP_HTTP_SESSION_H_
#define QUORVEL_PLATFORM_HTTP_HTTP_SESSION_H_

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace platform {

// The progress notifications of a running request, in the order they come
// for one connection: the name lookup begins, the name has been resolved,
// the connection is established, the client begins to receive an answer.
// A request that is redirected or asked for credentials opens a new
// connection and notifies its steps again. receiving_response comes once for
// every answer head (a redirect answer and the final answer give two). All
// four come for a numeric IPv4 address too (its "lookup" is immediate).
enum class HttpStatus { resolving_name, name_resolved, connected_to_server, receiving_response };

// Called on the session's thread while send_request() or read() runs. Must not
// throw and must not call back into the session.
using HttpStatusCallback = std::function<void(HttpStatus)>;

// Asked on the session's thread, at least every 100 ms while send_request()
// or read() waits, the name lookup included; true abandons the transfer,
// which then fails at once (a lookup still running is left to finish on its
// own). Must not throw.
using HttpHaltCheck = std::function<bool()>;

// The bounds of one request. Every request ends: a server that sends for
// ever, or a byte at a time, is cut off at the deadline or the body cap.
struct HttpLimits {
  // Name lookup and TCP connection together, per connection made.
  std::chrono::milliseconds connect{60000};
  // Longest wait for the next byte of an answer, from the established
  // connection on (so a server that never answers, or stops in the middle of
  // a body, ends the request after this long).
  std::chrono::milliseconds stall{60000};
  // The whole request, from send_request() on: lookups, connections,
  // redirects, heads and the body. Once it has passed the transfer fails
  // like one that timed out.
  std::chrono::milliseconds deadline{120000};
  // The most body bytes counted; a body that goes on beyond them is cut off
  // there and the transfer fails like a broken one, with exactly this many
  // bytes counted. A body of exactly this size is complete.
  uint64_t body_cap = 128ull * 1024 * 1024;
};

class HttpSession {
 public:
  virtual ~HttpSession() = default;

  // Replaces the notification receiver; an empty function receives nothing.
  virtual void set_status_callback(HttpStatusCallback callback) = 0;
  // Replaces the halt check; an empty function never halts.
  virtual void set_halt_check(HttpHaltCheck check) = 0;

  // Names the server (host name, dotted IPv4 address or bracketed IPv6
  // address, as written; a ":port"
  // or any other text that is not a host name makes open_request() fail) and
  // the user name to offer when the server asks. Nothing is sent yet. False
  // when a connection is already open.
  virtual bool connect(const std::string &host, const std::string &user_name) = 0;
  // Resolves and connects over IPv6 alone instead of IPv4 alone (the
  // default), as an IPv6 host ("[2001:db8::1]" or a name that has only IPv6
  // addresses) needs. Takes effect with the next open_request().
  virtual void set_ipv6(bool ipv6) = 0;
  // Prepares a GET for `path`, which is empty (meaning "/") or begins with
  // "/" and may carry a query; bytes that cannot stand in a request line are
  // percent-encoded, everything else is sent as written. False without a
  // connection, with a request already open, or when host or path cannot
  // form an http address.
  virtual bool open_request(const std::string &path) = 0;
  // Runs the request until the head of the final answer has arrived. False
  // when no answer came: no request opened, the name does not resolve, the
  // connection fails, a time-out or the deadline, a halt, too many
  // redirects. One send per request.
  virtual bool send_request() = 0;
  // The final answer's status code as decimal text ("200"). False before a
  // successful send.
  virtual bool status_code(std::string *text) = 0;
  // Receives up to `wanted` more bytes of the body and stores how many in
  // `*count`. The bytes are counted, never kept, so a body of any size costs
  // no memory. Blocks until `wanted` bytes have come or the body has ended,
  // so a count below `wanted` means the end (0 once everything was counted).
  // False when the transfer failed (time-out, deadline, body cap, halt,
  // broken connection) before `wanted` more bytes came; `*count` then holds
  // the bytes that did come. Also false, with a count of 0, before a
  // successful send.
  virtual bool read(std::size_t wanted, std::size_t *count) = 0;
  // Releases the request (abandoning the transfer if it still runs). False
  // when none is open.
  virtual bool close_request() = 0;
  // Releases the connection and any request still open under it. False when
  // none is open.
  virtual bool close_connection() = 0;
};

// Sets up the HTTP client's process-wide state. Call it once from a thread
// that may use the dynamic loader (the engine does at load), before any
// session is opened on a thread that must not. Thread-safe.
void prepare_http_sessions();

// The libcurl session, opened under the agent name `agent`. Never null.
std::unique_ptr<HttpSession> make_curl_http_session(const std::string &agent, HttpLimits limits = {});

// Opens a session through the factory in force: the libcurl session unless a
// test installed another. Thread-safe.
using HttpSessionFactory = std::function<std::unique_ptr<HttpSession>(const std::string &agent)>;
std::unique_ptr<HttpSession> open_http_session(const std::string &agent);
// Installs `factory` for later open_http_session() calls; an empty function
// restores the libcurl session. Thread-safe; sessions already open are not
// affected.
void set_http_session_factory(HttpSessionFactory factory);

}  // namespace platform

#endif  // QUORVEL_PLATFORM_HTTP_HTTP_SESSION_H_
