// Feeds arbitrary bytes to dll_load_file and checks what the store then
// holds: no time stamp below 0, no address longer than the reader's buffer
// allows, and only the loader's own result codes. The store is emptied after
// every input so memory does not grow across runs.
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "core/address.h"
#include "sondex.h"
#include "store/data_file.h"
#include "store/metric_store.h"

namespace {

int input_fd = -1;
std::string input_path;

bool expected_code(uint16_t code) {
  return code == SONDEX_SUCCESS || code == sondex::kFileData || code == sondex::kClose || code == sondex::kSiteExists;
}

void check_store() {
  sondex::metric_store().visit_sites([](const std::string &address, const sondex::CSiteMetrics &metrics) {
    if (address.size() >= sondex::kAddressBufferSize) std::abort();
    for (const sondex::PingMetric &record : metrics.records()) {
      if (record.time_stamp < 0) std::abort();
    }
    return true;
  });
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  // A zone with daylight-saving rules exercises both offsets and the flag.
  setenv("TZ", "Europe/Berlin", 1);
  tzset();
  input_fd = memfd_create("quorvel-fuzz-input", 0);
  if (input_fd < 0) std::abort();
  input_path = "/proc/self/fd/" + std::to_string(input_fd);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (ftruncate(input_fd, 0) != 0) std::abort();
  if (size > 0 && pwrite(input_fd, data, size, 0) != static_cast<ssize_t>(size)) std::abort();

  char error_class[1024];
  char operation[1024];
  EngineStatus status{0, error_class, operation};
  dll_load_file(input_path.c_str(), &status);
  if (!expected_code(status.code)) {
    std::fprintf(stderr, "unexpected result %u %s %s\n", status.code, error_class, operation);
    std::abort();
  }
  check_store();

  dll_finalize(&status);
  return 0;
}
