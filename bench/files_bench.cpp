// Saving, loading and exporting a store of 100 sites with 10,000 records
// each, in records per second, in a time zone with daylight-saving rules.
//
//   files_bench                          the three benchmarks
//   files_bench --write-sample FILE      saves the store to FILE
//   files_bench --load-peak-memory FILE  loads FILE into an empty engine and
//                                        prints the growth of the peak
//                                        resident size against the records
// The peak is measured in a process of its own, since it never goes down.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "sondex.h"
#include "store/metric_store.h"

namespace {

constexpr int kSites = 100;
constexpr int kRecordsPerSite = 10000;
constexpr int64_t kRecords = int64_t{kSites} * kRecordsPerSite;

EngineStatus status_record() {
  static char error_class[1024];
  static char operation[1024];
  return EngineStatus{SONDEX_SUCCESS, error_class, operation};
}

void check(const EngineStatus &status, const char *what) {
  if (status.code != SONDEX_SUCCESS) {
    std::fprintf(stderr, "%s: %u %s %s\n", what, status.code, status.error_class, status.operation);
    std::exit(1);
  }
}

void empty_engine() {
  EngineStatus status = status_record();
  dll_finalize(&status);
  check(status, "dll_finalize");
}

// Records one probe every ten minutes per site, across the daylight-saving
// changes of 2021.
void fill_store() {
  empty_engine();
  sondex::CStatus status;
  for (int s = 0; s < kSites; ++s) {
    const std::string address = "http://site" + std::to_string(s) + ".example.test/index.html";
    sondex::metric_store().add_site(address, status);
    for (int r = 0; r < kRecordsPerSite; ++r) {
      const int32_t time_stamp = 1609459200 + r * 600 + s;
      sondex::metric_store().add_result(sondex::PingMetric{12, 20 + r % 50, 30, 40, 5000 + r, static_cast<uint32_t>(r * 7),
                                                           time_stamp},
                                        address, status);
    }
  }
  if (!status.is_ok()) std::exit(1);
}

std::string scratch(const char *name) { return std::string("/tmp/quorvel-bench-") + std::to_string(getpid()) + name; }

// Runs one of the two writing exports on the full store.
void bench_writer(benchmark::State &state, void (*writer)(const char *, EngineStatus *), const char *name,
                  const char *suffix) {
  fill_store();
  const std::string path = scratch(suffix);
  for (auto _ : state) {
    EngineStatus status = status_record();
    writer(path.c_str(), &status);
    check(status, name);
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
  unlink(path.c_str());
}

void BM_SaveFile(benchmark::State &state) { bench_writer(state, dll_save_file, "dll_save_file", ".qvl"); }

void BM_LoadFile(benchmark::State &state) {
  fill_store();
  const std::string path = scratch(".qvl");
  EngineStatus status = status_record();
  dll_save_file(path.c_str(), &status);
  check(status, "dll_save_file");
  for (auto _ : state) {
    state.PauseTiming();
    empty_engine();
    state.ResumeTiming();
    dll_load_file(path.c_str(), &status);
    check(status, "dll_load_file");
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
  unlink(path.c_str());
}

void BM_ExportTabDelimited(benchmark::State &state) {
  bench_writer(state, dll_save_tab_delimited_file, "dll_save_tab_delimited_file", ".txt");
}

BENCHMARK(BM_SaveFile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoadFile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ExportTabDelimited)->Unit(benchmark::kMillisecond)->UseRealTime();

long peak_resident_kib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

int load_peak_memory(const char *path) {
  const long before = peak_resident_kib();
  EngineStatus status = status_record();
  dll_load_file(path, &status);
  check(status, "dll_load_file");
  const long after = peak_resident_kib();
  const double held_kib = static_cast<double>(kRecords * sizeof(sondex::PingMetric)) / 1024.0;
  std::printf("records %lld, held %.0f KiB, peak growth %ld KiB, ratio %.2f\n", static_cast<long long>(kRecords),
              held_kib, after - before, static_cast<double>(after - before) / held_kib);
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  setenv("TZ", "Europe/Berlin", 1);
  tzset();
  if (argc == 3 && std::strcmp(argv[1], "--write-sample") == 0) {
    fill_store();
    EngineStatus status = status_record();
    dll_save_file(argv[2], &status);
    check(status, "dll_save_file");
    return 0;
  }
  if (argc == 3 && std::strcmp(argv[1], "--load-peak-memory") == 0) return load_peak_memory(argv[2]);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
