// Engine start and end.
#include "core/status.h"
#include "diag/pinger.h"
#include "http_session.h"
#include "monitor/monitor.h"
#include "net.h"
#include "sondex.h"
#include "store/iterators.h"
#include "store/metric_store.h"

namespace {

constexpr uint16_t kSocketsVersion = 0x0101;  // 1.1

// The engine-wide objects are built when the library loads, before any
// export can run, and destroyed in reverse order when it unloads: the monitor
// comes last, so unloading halts and joins a running worker while the store
// and the subscriber table it uses still exist. The HTTP client is set up
// here too, on the loading thread, since the worker must never call the
// dynamic loader (the client's first set-up may).
[[maybe_unused]] const bool engine_built =
    (platform::prepare_http_sessions(), sondex::metric_store(), sondex::metric_cursor(), sondex::url_snapshot(),
     sondex::process_pinger(), sondex::monitor(), true);

}  // namespace

extern "C" void dll_initialize(EngineStatus *out) {
  sondex::call_frame(out, "dll_initialize", [](sondex::CStatus &status) {
    uint16_t granted = 0;
    if (platform::sockets_startup(kSocketsVersion, &granted) != 0) {
      status.set(sondex::kSocketsStartup, "dll", "dll_initialize");
    } else if (granted != kSocketsVersion) {
      status.set(sondex::kSocketsVersion, "dll", "dll_initialize");
      platform::sockets_cleanup();
    }
  });
}

extern "C" void dll_finalize(EngineStatus *out) {
  sondex::call_frame(out, "dll_finalize", [](sondex::CStatus &status) {
    // The worker stores records: it must be gone before the store empties.
    sondex::monitor().halt_worker();
    // The URL snapshot serves as the list of sites to remove, which also
    // ends a URL iteration begun before.
    sondex::UrlSnapshot &sites = sondex::url_snapshot();
    sites.fill(sondex::metric_store());
    for (const std::string &address : sites.sites()) {
      if (!status.is_ok()) break;
      sondex::metric_store().remove_site(address, status);
    }
    sites.clear();
  });
  // The sockets are stopped whatever the outcome, as a caller that never
  // initialised may still finalize.
  platform::sockets_cleanup();
}
