// The iterator exports: one caller-held kind selects the metric cursor, the
// URL snapshot (store) or the route position (diagnostics).
#include <cstddef>
#include <limits>

#include "core/address.h"
#include "core/status.h"
#include "diag/route_cursor.h"
#include "sondex.h"
#include "store/iterators.h"
#include "store/metric_store.h"
#include "store/time_text.h"

namespace {

using sondex::CStatus;

// Marks the caller's iterator invalid and reports the misuse.
void refuse_kind(uint16_t *kind, const char *operation, CStatus &status) {
  *kind = ITERATOR_INVALID;
  status.set(sondex::kIteratorKind, "dll", operation);
}

// The frame of the two queries that report only a failure, so that on
// success the caller's record keeps what the caller put in it.
template <typename Result, typename Query>
Result query_frame(EngineStatus *out, Query &&query) noexcept {
  CStatus status;
  const Result result = query(status);
  if (!status.is_ok()) sondex::report_status(status, out);
  return result;
}

// A count as the 16-bit answer of dll_count: one beyond its range reads as
// its largest value rather than as its low 16 bits, so a long history never
// reads as a short or an empty one.
uint16_t count_answer(size_t count) {
  return count > std::numeric_limits<uint16_t>::max() ? std::numeric_limits<uint16_t>::max()
                                                      : static_cast<uint16_t>(count);
}

}  // namespace

extern "C" void dll_initialize_metric_iterator(uint16_t *kind, const char *address, EngineStatus *out) {
  sondex::call_frame(out, "dll_initialize_metric_iterator", [&](CStatus &status) {
    if (address == nullptr) {
      status.set_unknown(sondex::kSiteUnknown);
    } else {
      sondex::metric_store().copy_site_metrics(address, sondex::metric_cursor(), status);
    }
    if (!status.is_ok()) {
      *kind = ITERATOR_INVALID;
      return;
    }
    sondex::metric_cursor().rewind();
    *kind = ITERATOR_METRIC;
  });
}

extern "C" void dll_initialize_url_iterator(uint16_t *kind, EngineStatus *out) {
  sondex::call_frame(out, "dll_initialize_url_iterator", [&](CStatus &) {
    sondex::url_snapshot().fill(sondex::metric_store());
    *kind = ITERATOR_URL;
  });
}

extern "C" int32_t dll_is_empty(uint16_t *kind, EngineStatus *out) {
  return query_frame<int32_t>(out, [&](CStatus &status) -> int32_t {
    switch (*kind) {
      case ITERATOR_METRIC:
        return sondex::metric_cursor().at_end();
      case ITERATOR_URL:
        return sondex::url_snapshot().at_end();
      case ITERATOR_ROUTE:
        return sondex::route_is_empty();
      default:
        refuse_kind(kind, "dll_is_empty", status);
        return 1;
    }
  });
}

extern "C" void dll_next(uint16_t *kind, EngineStatus *out) {
  sondex::call_frame(out, "dll_next", [&](CStatus &status) {
    switch (*kind) {
      case ITERATOR_METRIC:
        sondex::metric_cursor().step(status);
        break;
      case ITERATOR_URL:
        sondex::url_snapshot().step(status);
        break;
      case ITERATOR_ROUTE:
        sondex::route_next();
        break;
      default:
        refuse_kind(kind, "dll_next", status);
    }
  });
}

extern "C" void dll_metric_of(uint16_t *kind, PingMetricView *view, EngineStatus *out) {
  sondex::call_frame(out, "dll_metric_of", [&](CStatus &status) {
    if (*kind != ITERATOR_METRIC) {
      refuse_kind(kind, "dll_ping_metric_of", status);
      return;
    }
    // Without a current record this is a cleared record: six zeros and the
    // time text of time stamp 0.
    const sondex::PingMetric record = sondex::metric_cursor().current();
    view->hops = record.hops;
    view->ping = record.ping;
    view->find_site = record.find_site;
    view->connect = record.connect;
    view->rate = record.rate;
    view->elapsed = record.elapsed;
    if (view->time_text != nullptr) sondex::format_time_text(record.time_stamp, view->time_text);
  });
}

extern "C" void dll_url_of(uint16_t *kind, char *buffer, EngineStatus *out) {
  sondex::call_frame(out, "dll_url_of", [&](CStatus &status) {
    if (*kind != ITERATOR_URL) {
      refuse_kind(kind, "dll_ping_metric_of", status);
      return;
    }
    // With no current address the caller gets an empty text and 400, the
    // metric iterator's answer to reading past its end.
    if (sondex::url_snapshot().at_end()) status.set_unknown(sondex::kNoCurrentRecord);
    sondex::copy_to_address_buffer(sondex::url_snapshot().current(), buffer);
  });
}

extern "C" uint16_t dll_count(uint16_t *kind, EngineStatus *out) {
  return query_frame<uint16_t>(out, [&](CStatus &status) -> uint16_t {
    switch (*kind) {
      case ITERATOR_METRIC:
        return count_answer(sondex::metric_cursor().positioned_count());
      case ITERATOR_URL:
        return count_answer(sondex::url_snapshot().size());
      case ITERATOR_ROUTE:
        return sondex::route_listed_count();
      default:
        refuse_kind(kind, "dll_count", status);
        return 0;
    }
  });
}
