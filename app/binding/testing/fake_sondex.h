// A scripted stand-in for libsondex.so, for the program's tests.
//
// It exports the engine functions the program imports. Each call is logged
// as its name followed by its arguments ("dll_subscribe_to_data_updates
// 1024"), succeeds with the texts "Not Assigned" unless a failure was
// scripted for that function, and otherwise does nothing: iterators are
// empty, lookups return scripted texts.
//
// Thread safety: none; tests use it from one thread.
#ifndef QUORVEL_APP_BINDING_TESTING_FAKE_SONDEX_H_
#define QUORVEL_APP_BINDING_TESTING_FAKE_SONDEX_H_

#include <cstdint>
#include <string>
#include <vector>

#define FAKE_SONDEX_EXPORT __attribute__((visibility("default")))

namespace fake_sondex {

// Forgets the log, the scripted failures and texts.
FAKE_SONDEX_EXPORT void Reset();
// Every later call of `function` reports `code` with the two texts.
FAKE_SONDEX_EXPORT void Fail(const std::string& function, uint16_t code, const std::string& error_class,
                             const std::string& operation);
// What dll_get_current_URL, dll_ip_address_of and dll_domain_name_of answer.
FAKE_SONDEX_EXPORT void SetText(const std::string& function, const std::string& text);
FAKE_SONDEX_EXPORT const std::vector<std::string>& Calls();

}  // namespace fake_sondex

#endif  // QUORVEL_APP_BINDING_TESTING_FAKE_SONDEX_H_
