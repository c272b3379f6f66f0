// The schedule, worker and probe-mode exports.
#include "core/address.h"
#include "core/status.h"
#include "monitor/monitor.h"
#include "sondex.h"

namespace {

// A series counts as running in any worker state other than Idle or Stopped.
bool series_running() {
  const sondex::CMonitor::WorkerState state = sondex::monitor().worker_state();
  return state != sondex::CMonitor::WorkerState::Idle && state != sondex::CMonitor::WorkerState::Stopped;
}

}  // namespace

extern "C" void dll_schedule_probe(const char *address, EngineStatus *out) {
  sondex::call_frame(out, "dll_schedule_probe",
                     [&](sondex::CStatus &status) { sondex::monitor().schedule_probe(address, status); });
}

extern "C" void dll_cancel_probe(const char *address, EngineStatus *out) {
  sondex::call_frame(out, "dll_cancel_probe",
                     [&](sondex::CStatus &status) { sondex::monitor().cancel_probe(address, status); });
}

extern "C" void dll_start_auto_probes(uint16_t rounds, uint16_t minutes, EngineStatus *out) {
  sondex::call_frame(out, "dll_start_auto_probes", [&](sondex::CStatus &status) {
    // A running series is halted first, so starting again replaces it with one worker using the
    // new rounds and minutes.
    if (series_running()) sondex::monitor().halt_worker();
    if (status.is_ok()) sondex::monitor().start_worker(rounds, minutes, status);
  });
}

extern "C" void dll_halt_auto_probes(EngineStatus *out) {
  sondex::call_frame(out, "dll_halt_auto_probes", [](sondex::CStatus &) { sondex::monitor().halt_worker(); });
}

extern "C" void dll_manual_probe(EngineStatus *out) {
  sondex::call_frame(out, "dll_manual_probe", [](sondex::CStatus &status) {
    // A manual probe is one round of one minute, started only when no series runs; during a series
    // the call does nothing and reports success.
    if (!series_running()) sondex::monitor().start_worker(1, 1, status);
  });
}

extern "C" void dll_get_current_URL(char *buffer, EngineStatus *out) {
  sondex::call_frame(out, "dll_get_current_URL", [&](sondex::CStatus &) {
    // Copies the site the monitor reports as current into the caller's address buffer.
    sondex::copy_to_address_buffer(sondex::monitor().current_site(), buffer);
  });
}

// Sets the monitor's simulated flag without a call frame, so no status is reported.
extern "C" void dll_fake_probes(void) { sondex::monitor().set_simulated(true); }

extern "C" void dll_real_probes(void) { sondex::monitor().set_simulated(false); }
