// The engine-wide cursors behind the iterator exports.
//
// The caller holds an iterator kind (ITERATOR_METRIC, _URL, _ROUTE) that only
// selects one of these cursors, so a new initialise call of a kind ends every
// earlier iteration of that kind. The metric cursor and the URL snapshot are
// copies taken from the store, so walking them needs no lock and never shows
// records or sites added after the initialise call; the metric cursor shares
// the site's records (CSiteMetrics), so taking it costs little however long
// the site's history. The route kind's
// position lives with the diagnostics; the exports dispatch on the kind.
//
// Thread safety: none. The cursors belong to the thread that calls the
// exports (the program's user-interface thread); the worker never uses them.
#ifndef SONDEX_STORE_ITERATORS_H_
#define SONDEX_STORE_ITERATORS_H_

#include <cstddef>
#include <string>

#include "core/status.h"
#include "store/metric_store.h"
#include "store/site_metrics.h"

namespace sondex {

// A snapshot of the store's site addresses, in reverse table order, with a
// cursor that stands on one of them or on none.
class UrlSnapshot {
 public:
  UrlSnapshot() = default;
  UrlSnapshot(const UrlSnapshot &) = delete;  // the cursor points into the list
  UrlSnapshot &operator=(const UrlSnapshot &) = delete;

  // Replaces the snapshot by the store's sites and stands on the first; on
  // none when the store is empty.
  void fill(CMetricStore &store);
  void clear();

  bool at_end() const { return current_ == sites_.end(); }
  // The next address becomes current (none after the last). Without a
  // current address: 400 "UNKNOWN" "UNKNOWN", as the metric cursor reports.
  void step(CStatus &status);
  // The current address; empty when none is current.
  const std::string &current() const;
  size_t size() const { return sites_.size(); }
  const SiteList &sites() const { return sites_; }

 private:
  SiteList sites_;
  SiteList::const_iterator current_ = sites_.end();
};

// The metric cursor: a copy of one site's records. Empty at load.
CSiteMetrics &metric_cursor();
// The URL snapshot. Empty at load; dll_finalize also uses it as its list of
// sites to remove and leaves it empty.
UrlSnapshot &url_snapshot();

}  // namespace sondex

#endif  // SONDEX_STORE_ITERATORS_H_
