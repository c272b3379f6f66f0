/*
 * Implements the URL snapshot's fill, clear and step, and hands out the two engine-wide cursors as
 * function-local statics built on first use.
 */
#include "store/iterators.h"

namespace sondex {

void UrlSnapshot::fill(CMetricStore &store) {
  sites_.clear();
  store.list_sites(sites_);
  current_ = sites_.begin();
}

void UrlSnapshot::clear() {
  sites_.clear();
  current_ = sites_.end();
}

void UrlSnapshot::step(CStatus &status) {
  if (at_end()) {
    status.set_unknown(kNoCurrentRecord);
    return;
  }
  ++current_;
}

const std::string &UrlSnapshot::current() const {
  // Static, so the empty string returned past the end outlives the call.
  static const std::string none;
  return at_end() ? none : *current_;
}

CSiteMetrics &metric_cursor() {
  static CSiteMetrics cursor;
  return cursor;
}

UrlSnapshot &url_snapshot() {
  static UrlSnapshot snapshot;
  return snapshot;
}

}  // namespace sondex
