// Saving, loading and exporting a store of 100 sites with 10,000 records
// each (and loading a file of 300,000 sites without records), in a time zone with daylight-saving rules, each beside
// its floor measured in the same run:
//   load    against a plain read of the same data file into memory;
//   save    against writing the same bytes with write() and fsync();
//   export  against writing the export's bytes the same way.
// After the benchmarks a table gives records per second and the ratio of each
// operation to its floor, and the records per second of the calling thread's
// CPU time: the operation's own work, without its waits for the disk (the
// save and the export hand their bytes to the disk while they go on).
//
//   files_bench                          the benchmarks and the table
//   files_bench --write-sample FILE      saves the store to FILE
//   files_bench --load-peak-memory FILE  loads FILE into an empty engine and
//                                        prints the growth of the peak
//                                        resident size against the records
// The peak is measured in a process of its own, since it never goes down.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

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
      sondex::metric_store().add_result(
          sondex::PingMetric{12, 20 + r % 50, 30, 40, 5000 + r, static_cast<uint32_t>(r * 7), time_stamp}, address,
          status);
    }
  }
  if (!status.is_ok()) std::exit(1);
}

std::string scratch(const char *name) { return std::string("/tmp/quorvel-bench-") + std::to_string(getpid()) + name; }

void write_with(void (*writer)(const char *, EngineStatus *), const char *name, const std::string &path) {
  EngineStatus status = status_record();
  writer(path.c_str(), &status);
  check(status, name);
}

std::string contents_of(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs one of the two writing exports on the full store.
void bench_writer(benchmark::State &state, void (*writer)(const char *, EngineStatus *), const char *name,
                  const char *suffix) {
  fill_store();
  const std::string path = scratch(suffix);
  for (auto _ : state) write_with(writer, name, path);
  state.SetItemsProcessed(state.iterations() * kRecords);
  unlink(path.c_str());
}

// The floor of a writer: the bytes it writes, written from memory with one
// write() and put on the disk with fsync(), over a file of the same name.
void bench_write_floor(benchmark::State &state, void (*writer)(const char *, EngineStatus *), const char *name,
                       const char *suffix) {
  fill_store();
  const std::string path = scratch(suffix);
  write_with(writer, name, path);
  const std::string bytes = contents_of(path);
  for (auto _ : state) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) || fsync(fd) != 0 ||
        close(fd) != 0) {
      std::perror(path.c_str());
      std::exit(1);
    }
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
  unlink(path.c_str());
}

void BM_SaveFile(benchmark::State &state) { bench_writer(state, dll_save_file, "dll_save_file", ".qvl"); }
void BM_SaveFloor(benchmark::State &state) { bench_write_floor(state, dll_save_file, "dll_save_file", ".qvl"); }

// The floor of a load: the data file read from the page cache into memory
// of its size, as a program reading a whole file would.
void BM_LoadFloor(benchmark::State &state) {
  fill_store();
  const std::string path = scratch(".qvl");
  write_with(dll_save_file, "dll_save_file", path);
  for (auto _ : state) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const off_t size = fd < 0 ? -1 : lseek(fd, 0, SEEK_END);
    std::unique_ptr<char[]> bytes(new char[static_cast<size_t>(size > 0 ? size : 1)]);
    if (size < 0 || pread(fd, bytes.get(), static_cast<size_t>(size), 0) != size || close(fd) != 0) {
      std::perror(path.c_str());
      std::exit(1);
    }
    benchmark::DoNotOptimize(bytes.get());
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
  unlink(path.c_str());
}

// Saves the store as it is to a scratch file and loads that file into an
// empty engine at every iteration; `items` are what one load reads.
void bench_load(benchmark::State &state, const char *suffix, int64_t items) {
  const std::string path = scratch(suffix);
  write_with(dll_save_file, "dll_save_file", path);
  for (auto _ : state) {
    state.PauseTiming();
    empty_engine();
    state.ResumeTiming();
    write_with(dll_load_file, "dll_load_file", path);
  }
  state.SetItemsProcessed(state.iterations() * items);
  unlink(path.c_str());
}

void BM_LoadFile(benchmark::State &state) {
  fill_store();
  bench_load(state, ".qvl", kRecords);
}

void BM_ExportTabDelimited(benchmark::State &state) {
  bench_writer(state, dll_save_tab_delimited_file, "dll_save_tab_delimited_file", ".txt");
}
void BM_ExportFloor(benchmark::State &state) {
  bench_write_floor(state, dll_save_tab_delimited_file, "dll_save_tab_delimited_file", ".txt");
}

// A file of 300,000 sites without records (about 4 MB), loaded into an
// empty engine: the time a site's lookup takes shows here.
void BM_LoadManySites(benchmark::State &state) {
  constexpr int kManySites = 300000;
  empty_engine();
  sondex::CStatus status;
  for (int s = 0; s < kManySites; ++s) {
    sondex::metric_store().add_site("http://site" + std::to_string(s) + ".example.test/", status);
  }
  bench_load(state, "-many.qvl", kManySites);
}

// Each operation right after its floor, so both see the same machine load.
BENCHMARK(BM_LoadFloor)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoadFile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SaveFloor)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SaveFile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ExportFloor)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ExportTabDelimited)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoadManySites)->Unit(benchmark::kMillisecond)->UseRealTime();

// The console report, keeping each benchmark's real time per iteration for
// the table of ratios.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run> &runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run &run : runs) {
      if (run.run_type != Run::RT_Iteration) continue;
      const double iterations = static_cast<double>(run.iterations);
      times_[run.run_name.function_name] = {run.real_accumulated_time / iterations,
                                            run.cpu_accumulated_time / iterations};
    }
  }

  void print_table() const {
    std::printf("\n%-8s %10s %14s %10s %7s %16s\n", "", "ms", "records/s", "floor ms", "ratio", "records/cpu-s");
    print_row("load", "BM_LoadFile", "BM_LoadFloor");
    print_row("save", "BM_SaveFile", "BM_SaveFloor");
    print_row("export", "BM_ExportTabDelimited", "BM_ExportFloor");
  }

 private:
  struct Times {
    double real;  // seconds per iteration
    double cpu;   // of the calling thread: its own work, not its waits for the disk
  };

  void print_row(const char *label, const std::string &operation, const std::string &floor) const {
    const auto op = times_.find(operation);
    const auto fl = times_.find(floor);
    if (op == times_.end() || fl == times_.end()) return;
    const double records = static_cast<double>(kRecords);
    std::printf("%-8s %10.1f %14.3g %10.1f %7.2f %16.3g\n", label, op->second.real * 1e3, records / op->second.real,
                fl->second.real * 1e3, op->second.real / fl->second.real, records / op->second.cpu);
  }

  std::map<std::string, Times> times_;
};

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
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.print_table();
  benchmark::Shutdown();
  return 0;
}
