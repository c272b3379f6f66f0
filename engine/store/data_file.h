// The metrics data file: every site of a store with all its records.
//
// Layout (32-bit little-endian integers, no padding): the 33-byte signature,
// then one block per site in list_sites order: L (address length + 1), the
// address and a zero byte, N (record count, signed), and N 60-byte records:
// the record's local time broken down into nine fields (year - 1900, month
// 0-11, day, hour, minute, second, weekday, day of the year, daylight-saving
// flag) followed by hops, ping, find_site, connect, rate and elapsed.
//
// Both functions run on the caller's thread and take the store's lock only
// for each store operation, so a worker may add records meanwhile.
#ifndef SONDEX_STORE_DATA_FILE_H_
#define SONDEX_STORE_DATA_FILE_H_

#include "core/status.h"
#include "store/metric_store.h"

namespace sondex {

inline constexpr size_t kMetricBlockSize = 60;

// Writes the whole store to `path`, replacing any file there. Failures: 111
// "dll_save_file" "CreateFile"; 102 "CVFile" "signature write", "signature
// length" or "write"; 502 when a site disappears meanwhile (the save stops);
// 110 "CVFile" "close.file_handle". The new file replaces the old one only
// once it is complete and on the disk: a failed or interrupted save leaves
// the file that was there byte for byte.
void save_data_file(CMetricStore &store, const char *path, CStatus &status);

// Adds the file's sites and records to the store, with the subscriber table
// muted so no data_updates is posted. The end of the data anywhere ends the
// load without an error, keeping every complete record read. Failures: 111
// "dll_load_file" "CreateFile"; 102 "dll_load_file" "signature read",
// "signature length", "signature mismatch", or "address length" for a site
// block whose L is 0 or above 1024 or whose L bytes hold no zero byte; 504
// when a site is already in the store (the load stops there); 110 "CVFile"
// "close.file_handle". Sites and records read before a failure stay.
// A record whose fields stand for no time stamp from 0 to 2^31-1 gets 0.
void load_data_file(CMetricStore &store, const char *path, CStatus &status);

}  // namespace sondex

#endif  // SONDEX_STORE_DATA_FILE_H_
