// Test helper: a scripted HTTP session for the page probe, installed as the
// engine's session factory, so the probe's paths that a real server cannot
// easily produce (handles not obtained, no status code, failing closes) and
// its clock arithmetic can be driven exactly.
#ifndef SONDEX_MONITOR_FAKE_HTTP_SESSION_TESTING_H_
#define SONDEX_MONITOR_FAKE_HTTP_SESSION_TESTING_H_

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "clock.h"
#include "http_session.h"

namespace sondex::testing {

// What the fake does. The phase times are slept through platform::sleep_ms,
// so under a FakeClock they pass exactly.
struct HttpScript {
  bool no_session = false;  // the factory gives no session at all
  bool connect_ok = true;
  bool open_ok = true;
  bool send_ok = true;
  bool status_ok = true;
  std::string status = "200";
  uint64_t body = 0;  // bytes the reads give out
  // The transfer breaks once this many bytes of the body have come: the read
  // that meets the break gives what came before it and fails.
  std::optional<uint64_t> breaks_after;
  bool close_request_ok = true;
  bool close_connection_ok = true;
  uint32_t lookup_ms = 0;   // inside send_request, before name_resolved
  uint32_t connect_ms = 0;  // then before connected_to_server
  uint32_t answer_ms = 0;   // then before receiving_response
  uint32_t body_ms = 0;     // inside the first read
  bool notifies = true;     // false: send_request gives no notification
};

// What the probe did with the fake sessions.
struct HttpLog {
  std::vector<std::string> agents;
  std::string host;
  bool ipv6 = false;
  std::string user;
  std::string path;
  int sends = 0;
  std::vector<size_t> reads;  // the sizes asked for
  int closes = 0;             // close_request and close_connection together
};

class FakeHttpSession final : public platform::HttpSession {
 public:
  FakeHttpSession(const HttpScript &script, HttpLog &log) : script_(script), log_(log) {}

  void set_status_callback(platform::HttpStatusCallback callback) override { status_ = std::move(callback); }
  void set_halt_check(platform::HttpHaltCheck) override {}
  bool connect(const std::string &host, const std::string &user_name) override {
    log_.host = host;
    log_.user = user_name;
    return script_.connect_ok;
  }
  void set_ipv6(bool ipv6) override { log_.ipv6 = ipv6; }
  bool open_request(const std::string &path) override {
    log_.path = path;
    return script_.open_ok;
  }
  bool send_request() override {
    ++log_.sends;
    notify(platform::HttpStatus::resolving_name);
    platform::sleep_ms(script_.lookup_ms);
    notify(platform::HttpStatus::name_resolved);
    platform::sleep_ms(script_.connect_ms);
    notify(platform::HttpStatus::connected_to_server);
    platform::sleep_ms(script_.answer_ms);
    notify(platform::HttpStatus::receiving_response);
    return script_.send_ok;
  }
  bool status_code(std::string *text) override {
    if (script_.status_ok) *text = script_.status;
    return script_.status_ok;
  }
  bool read(std::size_t wanted, std::size_t *count) override {
    if (log_.reads.empty()) platform::sleep_ms(script_.body_ms);
    log_.reads.push_back(wanted);
    const uint64_t end = script_.breaks_after ? *script_.breaks_after : script_.body;
    *count = static_cast<size_t>(std::min<uint64_t>(wanted, end - given_));
    given_ += *count;
    return !(script_.breaks_after && *count < wanted);
  }
  bool close_request() override {
    ++log_.closes;
    return script_.close_request_ok;
  }
  bool close_connection() override {
    ++log_.closes;
    return script_.close_connection_ok;
  }

 private:
  void notify(platform::HttpStatus what) {
    if (status_ && script_.notifies) status_(what);
  }

  const HttpScript script_;
  HttpLog &log_;
  platform::HttpStatusCallback status_;
  uint64_t given_ = 0;
};

// Installs a factory that opens fake sessions following `script` (read at
// each opening) and logging into `log`, for the object's lifetime. Both must
// outlive it; change them only while no probe runs.
class FakeHttpSessions {
 public:
  FakeHttpSessions(const HttpScript &script, HttpLog &log) {
    platform::set_http_session_factory(
        [&script, &log](const std::string &agent) -> std::unique_ptr<platform::HttpSession> {
          log.agents.push_back(agent);
          if (script.no_session) return nullptr;
          return std::make_unique<FakeHttpSession>(script, log);
        });
  }
  ~FakeHttpSessions() { platform::set_http_session_factory({}); }
  FakeHttpSessions(const FakeHttpSessions &) = delete;
  FakeHttpSessions &operator=(const FakeHttpSessions &) = delete;
};

}  // namespace sondex::testing

#endif  // SONDEX_MONITOR_FAKE_HTTP_SESSION_TESTING_H_
