/* A C program that drives libsondex.so through its public header only, the
 * way the desktop program does: start the engine, subscribe a window, run a
 * series, read the results back through the iterators, save, reload, export
 * and ping. It runs in a private network namespace: the only host it reaches
 * is 127.0.0.1, where nothing serves port 80. */
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "sondex.h"

static int failures = 0;

#define CHECK(condition)                                                            \
  do {                                                                              \
    if (!(condition)) {                                                             \
      fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
      ++failures;                                                                   \
    }                                                                               \
  } while (0)

static char error_class[1024];
static char operation[1024];
static EngineStatus status = {0, error_class, operation};

static void preset(void) {
  status.code = SONDEX_SUCCESS;
  strcpy(error_class, "unknown");
  strcpy(operation, "unknown");
}

enum { kDataUpdates = 1024, kSeriesBegins = 1032, kSeriesEnds = 1033 };

/* Takes the window's messages until the series has ended; returns how many
 * data_updates came. */
static int wait_for_series_end(postbox_window window) {
  int updates = 0;
  for (;;) {
    struct pollfd watch = {postbox_fd(window), POLLIN, 0};
    if (poll(&watch, 1, 120000) != 1) {
      fprintf(stderr, "no end of the series within two minutes\n");
      ++failures;
      return updates;
    }
    uint32_t message;
    while (postbox_take(window, &message, NULL, NULL)) {
      if (message == kDataUpdates) ++updates;
      if (message == kSeriesEnds) return updates;
    }
  }
}

/* Counts the records of a site through the metric iterator; the view of the
 * last one lands in *last. */
static int read_records(const char *site, PingMetricView *last) {
  uint16_t kind = ITERATOR_INVALID;
  preset();
  dll_initialize_metric_iterator(&kind, site, &status);
  CHECK(status.code == SONDEX_SUCCESS && kind == ITERATOR_METRIC);
  int count = 0;
  while (!dll_is_empty(&kind, &status)) {
    dll_metric_of(&kind, last, &status);
    dll_next(&kind, &status);
    ++count;
  }
  CHECK(status.code == SONDEX_SUCCESS);
  return count;
}

int main(void) {
  char folder[] = "/tmp/sondex-c-client-XXXXXX";
  CHECK(mkdtemp(folder) != NULL);
  char data_file[256], text_file[256];
  snprintf(data_file, sizeof data_file, "%s/results.qvl", folder);
  snprintf(text_file, sizeof text_file, "%s/results.txt", folder);

  preset();
  dll_initialize(&status);
  CHECK(status.code == SONDEX_SUCCESS && strcmp(error_class, "Not Assigned") == 0);

  postbox_window window = postbox_open();
  dll_subscribe_to_data_updates(window, kDataUpdates, &status);
  dll_subscribe_to_begining_auto_probes(window, kSeriesBegins, &status);
  dll_subscribe_to_auto_probes_finished(window, kSeriesEnds, &status);
  CHECK(status.code == SONDEX_SUCCESS);

  /* A real-mode round: the host answers pings but serves no page, so the
   * record is one of failed measurements. */
  dll_schedule_probe("http://127.0.0.1/", &status);
  dll_schedule_probe("http://127.0.0.1/", &status);
  CHECK(status.code == 504);
  preset();
  dll_start_auto_probes(1, 0, &status);
  CHECK(status.code == SONDEX_SUCCESS);
  CHECK(wait_for_series_end(window) == 1);
  PingMetricView view;
  char time_text[64];
  view.time_text = time_text;
  CHECK(read_records("http://127.0.0.1/", &view) == 1);
  CHECK(view.hops == -1 && view.ping == -1 && view.rate == -1 && view.elapsed == 0xffffffffu);
  CHECK(strlen(time_text) == 24);

  /* A simulated round: the new site and the first one are both probed. */
  dll_fake_probes();
  dll_schedule_probe("sim", &status);
  preset();
  dll_start_auto_probes(1, 0, &status);
  CHECK(wait_for_series_end(window) == 2);
  dll_real_probes();
  CHECK(read_records("sim", &view) == 1);
  CHECK(view.find_site >= 2 && view.find_site <= 12 && view.hops >= 2 && view.hops <= 14);

  char current[1024];
  dll_get_current_URL(current, &status);
  CHECK(strcmp(current, "idle") == 0);

  /* The sites, in reverse table order, through the URL iterator. */
  uint16_t kind = ITERATOR_INVALID;
  dll_initialize_url_iterator(&kind, &status);
  CHECK(dll_count(&kind, &status) == 2);
  char url[1024];
  int urls = 0;
  while (!dll_is_empty(&kind, &status)) {
    dll_url_of(&kind, url, &status);
    CHECK(strcmp(url, "sim") == 0 || strcmp(url, "http://127.0.0.1/") == 0);
    dll_next(&kind, &status);
    ++urls;
  }
  CHECK(urls == 2);

  /* Save, start over, reload: the same records come back, without posts. */
  preset();
  dll_save_file(data_file, &status);
  CHECK(status.code == SONDEX_SUCCESS);
  dll_finalize(&status);
  dll_initialize(&status);
  dll_initialize_url_iterator(&kind, &status);
  CHECK(dll_is_empty(&kind, &status) == 1);
  dll_load_file(data_file, &status);
  CHECK(status.code == SONDEX_SUCCESS);
  CHECK(read_records("sim", &view) == 1 && read_records("http://127.0.0.1/", &view) == 2);
  CHECK(postbox_take(window, NULL, NULL, NULL) == 0);

  preset();
  dll_save_tab_delimited_file(text_file, &status);
  CHECK(status.code == SONDEX_SUCCESS);
  FILE *text = fopen(text_file, "rb");
  CHECK(text != NULL);
  if (text != NULL) {
    char line[256];
    CHECK(fgets(line, sizeof line, text) != NULL);
    CHECK(strstr(line, "\r\n") != NULL);
    fclose(text);
  }

  /* Diagnostics. */
  PingResult ping = {-5, -5, -5, -5, -5, -5};
  preset();
  dll_ping_host("127.0.0.1", &ping, &status);
  CHECK(status.code == SONDEX_SUCCESS && ping.hops == 2 && ping.ping >= 0 && ping.rate == 0);
  char address[1024];
  dll_ip_address_of("localhost", address, &status);
  CHECK(strcmp(address, "127.0.0.1") == 0);

  dll_cancel_subscription_to_data_updates(window, &status);
  dll_cancel_subscription_to_begining_auto_probes(window, &status);
  dll_cancel_subscription_to_auto_probes_finished(window, &status);
  preset();
  dll_cancel_subscription_to_auto_probes_finished(window, &status);
  CHECK(status.code == 600 && strcmp(error_class, "CSubscriber") == 0 && strcmp(operation, "cancel") == 0);
  dll_finalize(&status);
  postbox_close(window);

  unlink(data_file);
  unlink(text_file);
  rmdir(folder);
  if (failures == 0) printf("the C client's checks passed\n");
  return failures == 0 ? 0 : 1;
}
