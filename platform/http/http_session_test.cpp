#include "http_session.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <thread>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "http_server_testing.h"

namespace platform {
namespace {

using std::chrono::milliseconds;
using Events = std::vector<HttpStatus>;

// What one probe-like use of a session gave: the steps in the page probe's
// order, the body read in pieces of 1023 bytes until a short piece.
struct Fetch {
  bool opened = false;
  bool sent = false;
  std::string status;
  bool read_ok = true;
  uint64_t bytes = 0;
  int reads = 0;
  Events events;
};

// The notifications of `connections` connections, each answered once.
Events connection_events(int connections) {
  Events events;
  for (int i = 0; i < connections; ++i) {
    events.insert(events.end(), {HttpStatus::resolving_name, HttpStatus::name_resolved, HttpStatus::connected_to_server,
                                 HttpStatus::receiving_response});
  }
  return events;
}

class HttpSessionTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { suite_.start(); }
  static void TearDownTestSuite() { suite_.stop(); }
  void SetUp() override {
    if (!suite_.skip_reason.empty()) GTEST_SKIP() << "SKIPPED: " << suite_.skip_reason;
    ASSERT_NE(suite_.server, nullptr) << suite_.start_error;
    server_ = suite_.server.get();
    seen_before_ = server_->requests().size();
  }

  static Fetch fetch(const std::string &host, const std::string &path, HttpLimits limits = {},
                     HttpHaltCheck halt = {}) {
    Fetch out;
    auto session = make_curl_http_session("Quorvel", limits);
    session->set_status_callback([&out](HttpStatus s) { out.events.push_back(s); });
    session->set_halt_check(std::move(halt));
    EXPECT_TRUE(session->connect(host, "qvagent"));
    out.opened = session->open_request(path);
    out.sent = session->send_request();
    if (out.sent && session->status_code(&out.status) && out.status[0] == '2') {
      for (;;) {
        size_t n = 0;
        ++out.reads;
        const bool ok = session->read(1023, &n);
        out.bytes += n;
        if (!ok) {
          out.read_ok = false;
          break;
        }
        if (n < 1023) break;
      }
    }
    EXPECT_EQ(session->close_request(), out.opened);
    EXPECT_TRUE(session->close_connection());
    return out;
  }

  std::vector<SeenRequest> fetch_asked_twice(const std::string &host, const std::string &path, uint64_t final_bytes);

  // The requests the server saw since the test began.
  std::vector<SeenRequest> seen() const {
    auto all = server_->requests();
    return {all.begin() + static_cast<std::ptrdiff_t>(seen_before_), all.end()};
  }

  static SuiteServer suite_;
  TestHttpServer *server_ = nullptr;
  size_t seen_before_ = 0;
};

SuiteServer HttpSessionTest::suite_;

TEST_F(HttpSessionTest, CountsEveryByteOfA2xxBodyInPiecesUntilAShortOne) {
  struct Case {
    std::string path;
    uint64_t bytes;
    int reads;
  };
  const Case cases[] = {
      {"/?size=0", 0, 1},
      {"/?size=1", 1, 1},
      {"/?size=1022", 1022, 1},
      {"/?size=1023", 1023, 2},  // the second read gives 0: the end
      {"/?size=1024", 1024, 2},
      {"/?size=100000", 100000, 98},
      {"/?size=1023&chunked=100", 1023, 2},
      {"/?size=100000&chunked=4096", 100000, 98},
      {"/?size=5000&status=203", 5000, 5},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.path);
    const Fetch f = fetch("127.0.0.1", c.path);
    ASSERT_TRUE(f.sent);
    EXPECT_EQ(f.status[0], '2');
    EXPECT_TRUE(f.read_ok);
    EXPECT_EQ(f.bytes, c.bytes);
    EXPECT_EQ(f.reads, c.reads);
  }
}

TEST_F(HttpSessionTest, GivesTheStatusTextOfAnyFinalAnswer) {
  const std::pair<std::string, std::string> cases[] = {
      {"/?status=200&size=3", "200"},  {"/?status=204", "204"},        {"/?status=404&size=50", "404"},
      {"/?status=500&size=50", "500"}, {"/?status=302&size=5", "302"},  // no Location: nothing to follow
      {"/?status=401&size=5", "401"},                                   // no challenge: no credentials to offer
  };
  for (const auto &[path, status] : cases) {
    SCOPED_TRACE(path);
    const Fetch f = fetch("127.0.0.1", path);
    EXPECT_TRUE(f.sent);
    EXPECT_EQ(f.status, status);
  }
}

// Fetches a page that the server answers only on a second request (after a
// redirect or a request for credentials), checks that the client made that
// request on a connection of its own and counted the final body, and returns
// the two requests the server saw.
std::vector<SeenRequest> HttpSessionTest::fetch_asked_twice(const std::string &host, const std::string &path,
                                                            uint64_t final_bytes) {
  const Fetch f = fetch(host, path);
  EXPECT_EQ(f.status, "200");
  EXPECT_EQ(f.bytes, final_bytes);
  EXPECT_EQ(f.events, connection_events(2));
  auto requests = seen();
  if (requests.size() != 2) {
    ADD_FAILURE() << "the server saw " << requests.size() << " requests";
    return {SeenRequest{}, SeenRequest{}};
  }
  EXPECT_NE(requests[0].client_port, requests[1].client_port);
  return requests;
}

TEST_F(HttpSessionTest, FollowsARedirectOnAFreshConnectionAndCountsOnlyTheLastBody) {
  const auto requests = fetch_asked_twice("localhost", "/?status=302&size=50&location=/%3Fsize%3D777", 777);
  EXPECT_EQ(requests[1].target, "/?size=777");
}

// Only http and https are followed: a page must not lead the probe to read
// local files or speak other protocols.
TEST_F(HttpSessionTest, DoesNotFollowARedirectToAnotherScheme) {
  for (const char *target : {"file:///etc/hostname", "ftp://127.0.0.1/", "gopher://127.0.0.1/"}) {
    SCOPED_TRACE(target);
    seen_before_ = server_->requests().size();
    const Fetch f = fetch("127.0.0.1", std::string("/?status=302&location=") + target);
    EXPECT_FALSE(f.sent);
    EXPECT_EQ(seen().size(), 1u);
  }
}

TEST_F(HttpSessionTest, NotifiesEachPhaseOnceInOrder) {
  for (const char *host : {"localhost", "127.0.0.1"}) {
    SCOPED_TRACE(host);
    EXPECT_EQ(fetch(host, "/?size=10").events, connection_events(1));
  }
}

TEST_F(HttpSessionTest, SendsAgentAcceptAndNoCacheHeadersAndNoCredentials) {
  ASSERT_TRUE(fetch("localhost", "/?size=1").sent);
  const auto requests = seen();
  ASSERT_EQ(requests.size(), 1u);
  const SeenRequest &r = requests[0];
  const std::pair<const char *, const char *> expected[] = {
      {"User-Agent", "Quorvel"}, {"Accept", "*/*"},     {"Cache-Control", "no-cache"},
      {"Pragma", "no-cache"},    {"Host", "localhost"},
  };
  for (const auto &[name, value] : expected) {
    ASSERT_NE(r.header(name), nullptr) << name;
    EXPECT_EQ(*r.header(name), value) << name;
  }
  EXPECT_EQ(r.header("Authorization"), nullptr);
}

TEST_F(HttpSessionTest, OffersTheUserNameOnlyWhenTheServerAsks) {
  const auto requests = fetch_asked_twice("127.0.0.1", "/?auth=1&size=10", 10);
  EXPECT_EQ(requests[0].header("Authorization"), nullptr);
  ASSERT_NE(requests[1].header("Authorization"), nullptr);
  EXPECT_EQ(*requests[1].header("Authorization"), "Basic cXZhZ2VudDo=");  // "qvagent:"
}

// Negotiate would hand the server the Kerberos credentials of the user who
// runs the program, and NTLM those of a Windows account: neither is the
// user name the session was given, so a challenge naming only those goes
// unanswered.
TEST_F(HttpSessionTest, AnswersNoChallengeForNegotiateOrNtlm) {
  for (const char *challenge : {"Negotiate", "NTLM", "Negotiate,NTLM"}) {
    SCOPED_TRACE(challenge);
    seen_before_ = server_->requests().size();
    const Fetch f = fetch("127.0.0.1", std::string("/?auth=1&size=5&challenge=") + challenge);
    EXPECT_TRUE(f.sent);
    EXPECT_EQ(f.status, "401");
    for (const SeenRequest &r : seen()) EXPECT_EQ(r.header("Authorization"), nullptr);
  }
}

TEST_F(HttpSessionTest, OffersTheUserNameByBasicWhenNegotiateIsNamedFirst) {
  const auto requests = fetch_asked_twice("127.0.0.1", "/?auth=1&size=10&challenge=Negotiate,Basic", 10);
  EXPECT_EQ(requests[0].header("Authorization"), nullptr);
  ASSERT_NE(requests[1].header("Authorization"), nullptr);
  EXPECT_EQ(*requests[1].header("Authorization"), "Basic cXZhZ2VudDo=");
}

TEST_F(HttpSessionTest, RequestsTheRootForAnEmptyPathAndEncodesWhatCannotStandInARequestLine) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "/"},
      {"/a b/\"c\"?x=1 2", "/a%20b/%22c%22?x=1%202"},
      {"/kept/%41/../x?y", "/kept/%41/../x?y"},
  };
  for (const auto &[path, target] : cases) {
    SCOPED_TRACE(path);
    seen_before_ = server_->requests().size();
    ASSERT_TRUE(fetch("127.0.0.1", path).sent);
    const auto requests = seen();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].target, target);
  }
}

TEST_F(HttpSessionTest, RefusesHostAndPathTextsThatFormNoHttpAddress) {
  const std::pair<std::string, std::string> cases[] = {
      {"localhost:80", "/"},  // the port stays part of the host text
      {"qvagent@localhost", "/"}, {"local host", "/"}, {"", "/"}, {"localhost", "index.html"},
  };
  for (const auto &[host, path] : cases) {
    SCOPED_TRACE(host + " " + path);
    const Fetch f = fetch(host, path);
    EXPECT_FALSE(f.opened);
    EXPECT_FALSE(f.sent);
    EXPECT_TRUE(f.events.empty());
  }
  EXPECT_TRUE(seen().empty());
}

TEST_F(HttpSessionTest, FailsToSendWhenNothingListensOrTheNameDoesNotResolve) {
  for (const char *host : {"127.0.0.2", "no-such-host.invalid"}) {
    SCOPED_TRACE(host);
    auto session = make_curl_http_session("Quorvel");
    ASSERT_TRUE(session->connect(host, "qvagent"));
    ASSERT_TRUE(session->open_request("/"));
    EXPECT_FALSE(session->send_request());
    std::string status;
    size_t n = 0;
    EXPECT_FALSE(session->status_code(&status));
    EXPECT_FALSE(session->read(1023, &n));
  }
}

TEST_F(HttpSessionTest, EndsAStalledAnswerAtTheStallLimit) {
  const HttpLimits short_stall{milliseconds(60000), milliseconds(300)};
  const auto begin = std::chrono::steady_clock::now();
  // Silent before the head: no answer.
  EXPECT_FALSE(fetch("127.0.0.1", "/?size=10&stall_after=0&delay=100000", short_stall).sent);
  // Silent in the middle of the body: what came is counted, then the read fails.
  const Fetch body = fetch("127.0.0.1", "/?size=100000&stall_after=5000", short_stall);
  ASSERT_TRUE(body.sent);
  EXPECT_FALSE(body.read_ok);
  EXPECT_EQ(body.bytes, 5000u);
  // The server would hold both for minutes; only the limit ended them.
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(30));
}

// Answers that keep a stall limit happy for ever: bytes keep coming, but the
// answer never ends. Only the deadline or the body cap ends them; what came
// is counted.
TEST_F(HttpSessionTest, EndsEveryAnswerAtTheDeadlineOrTheBodyCap) {
  constexpr uint64_t kCap = 1000000;
  constexpr uint64_t kSome = UINT64_MAX;  // some bytes, fewer than a thousand
  const HttpLimits limits{milliseconds(60000), milliseconds(60000), milliseconds(1000), kCap};
  const struct {
    const char *path;
    bool sent;
    bool read_ok;
    uint64_t bytes;
    bool at_deadline;  // ended by the deadline, not before it
  } cases[] = {
      {"/?endless=1", true, false, kCap, false},
      {"/?size=1000001", true, false, kCap, false},
      {"/?size=1000000", true, true, kCap, false},  // exactly the cap: complete
      {"/?size=1000000&chunked=999999", true, true, kCap, false},
      {"/?endless=1&drip=20", true, false, kSome, true},
      {"/?size=100000&drip=20", true, false, kSome, true},
      {"/?drip_head=5", false, true, 0, true},
      {"/?size=10&delay=3000", false, true, 0, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.path);
    const auto begin = std::chrono::steady_clock::now();
    const Fetch f = fetch("127.0.0.1", c.path, limits);
    const auto took = std::chrono::steady_clock::now() - begin;
    EXPECT_EQ(f.sent, c.sent);
    EXPECT_EQ(f.read_ok, c.read_ok);
    if (c.bytes == kSome) {
      EXPECT_GT(f.bytes, 0u);
      EXPECT_LT(f.bytes, 1000u);
    } else {
      EXPECT_EQ(f.bytes, c.bytes);
    }
    if (c.at_deadline) {
      EXPECT_GE(took, limits.deadline);
    }
    // Without the bounds each would run for minutes or for ever.
    EXPECT_LT(took, std::chrono::seconds(20));
  }
}

TEST_F(HttpSessionTest, AbandonsATransferWhenTheHaltCheckSaysSo) {
  // The server stalls after 2000 bytes; the halt comes long before the
  // 60-second stall limit would end the transfer.
  const auto begin = std::chrono::steady_clock::now();
  const Fetch f = fetch("127.0.0.1", "/?size=100000&stall_after=2000", {},
                        [begin] { return std::chrono::steady_clock::now() - begin > milliseconds(300); });
  ASSERT_TRUE(f.sent);
  EXPECT_FALSE(f.read_ok);
  EXPECT_EQ(f.bytes, 2000u);
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(30));
}

TEST_F(HttpSessionTest, CountsA100MegabyteBodyWithoutKeepingIt) {
  rusage before{};
  getrusage(RUSAGE_SELF, &before);
  const uint64_t size = 100ull * 1024 * 1024;
  const Fetch f = fetch("127.0.0.1", "/?size=" + std::to_string(size));
  rusage after{};
  getrusage(RUSAGE_SELF, &after);
  EXPECT_TRUE(f.read_ok);
  EXPECT_EQ(f.bytes, size);
  // ru_maxrss is in kilobytes; keeping the body would add 100 MB.
  EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 16 * 1024);
}

TEST_F(HttpSessionTest, RefusesStepsOutOfOrder) {
  auto session = make_curl_http_session("Quorvel");
  std::string status;
  size_t n = 0;
  EXPECT_FALSE(session->open_request("/"));
  EXPECT_FALSE(session->send_request());
  EXPECT_FALSE(session->close_request());
  EXPECT_FALSE(session->close_connection());
  ASSERT_TRUE(session->connect("127.0.0.1", ""));
  EXPECT_FALSE(session->connect("127.0.0.1", ""));
  EXPECT_FALSE(session->send_request());
  ASSERT_TRUE(session->open_request("/?size=5"));
  EXPECT_FALSE(session->open_request("/"));
  EXPECT_FALSE(session->status_code(&status));
  EXPECT_FALSE(session->read(1023, &n));
  ASSERT_TRUE(session->send_request());
  EXPECT_FALSE(session->send_request());
  EXPECT_TRUE(session->status_code(&status));
  EXPECT_EQ(status, "200");
  EXPECT_TRUE(session->close_request());
  EXPECT_FALSE(session->close_request());
  EXPECT_TRUE(session->close_connection());
  EXPECT_FALSE(session->close_connection());
}

// Whether process `pid` has ended (gone, or a zombie nobody reaped yet).
bool ended(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string skip, state;
  return !(stat >> skip >> skip >> state) || state == "Z";
}

TEST(TestHttpServerLife, EndsWhenItsTestProcessIsKilled) {
  const std::string reason = TestHttpServer::unavailable_reason();
  if (!reason.empty()) GTEST_SKIP() << "SKIPPED: " << reason;
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  std::fflush(nullptr);
  const pid_t test_process = fork();
  if (test_process == 0) {
    TestHttpServer server;
    std::string error;
    const pid_t server_pid = server.start(&error) ? server.pid() : -1;
    [[maybe_unused]] const ssize_t sent = write(pipe_fds[1], &server_pid, sizeof server_pid);
    pause();
    _exit(0);
  }
  pid_t server_pid = -1;
  ASSERT_EQ(read(pipe_fds[0], &server_pid, sizeof server_pid), static_cast<ssize_t>(sizeof server_pid));
  close(pipe_fds[0]);
  close(pipe_fds[1]);
  ASSERT_GT(server_pid, 0);
  kill(test_process, SIGKILL);
  waitpid(test_process, nullptr, 0);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!ended(server_pid) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(milliseconds(10));
  }
  EXPECT_TRUE(ended(server_pid));
}

TEST(HttpSessionFactory, OpensTheInstalledSessionUntilTheDefaultIsRestored) {
  int made = 0;
  set_http_session_factory([&made](const std::string &agent) {
    ++made;
    EXPECT_EQ(agent, "Quorvel");
    return make_curl_http_session(agent);
  });
  EXPECT_NE(open_http_session("Quorvel"), nullptr);
  set_http_session_factory({});
  EXPECT_NE(open_http_session("Quorvel"), nullptr);
  EXPECT_EQ(made, 1);
}

// The engine's monitor may open a session while the library unloads, after
// this library's statics are gone: the installed factory must outlive them.
// A factory left installed by the test below is checked by a static object
// of this file, which is built before this library's statics (the test's
// objects come first in the link, as the engine's do in libsondex.so) and so
// destroyed after them.
int live_factory_copies = 0;
int late_sessions = 0;
bool factory_left_installed = false;

// Counts the copies of the factory that exist.
struct FactoryCopy {
  FactoryCopy() { ++live_factory_copies; }
  FactoryCopy(const FactoryCopy &) { ++live_factory_copies; }
  FactoryCopy &operator=(const FactoryCopy &) = default;
  ~FactoryCopy() { --live_factory_copies; }
};

class LateSessionUser {
 public:
  ~LateSessionUser() {
    if (!factory_left_installed) return;
    if (live_factory_copies == 0) {
      std::fprintf(stderr, "FAILED: the installed HTTP session factory was destroyed before a late user\n");
      _exit(1);
    }
    if (open_http_session("Quorvel") != nullptr || late_sessions != 1) {
      std::fprintf(stderr, "FAILED: a late user did not open its session through the installed factory\n");
      _exit(1);
    }
  }
} late_session_user;

TEST(HttpSessionFactory, StaysInstalledWhileTheProgramsStaticsAreDestroyed) {
  set_http_session_factory([copy = FactoryCopy()](const std::string &) -> std::unique_ptr<HttpSession> {
    ++late_sessions;
    return nullptr;
  });
  EXPECT_EQ(live_factory_copies, 1);
  factory_left_installed = true;  // checked when the program ends
}

}  // namespace
}  // namespace platform
