// A fuzz target: one function that takes an input of any bytes and must neither crash, leak
// nor break a rule of the unit it feeds (a broken rule aborts).
//
//   ADVFILTER_FUZZ_TARGET(name) { ... use data and size ... return 0; }
//
// In a fuzzer program (ADVFILTER_FUZZ_ENTRY defined) it is libFuzzer's entry point; elsewhere
// it is registered under its name, so that the replay tests run the corpus through it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace advfilter_fuzz {

using Target = int (*)(const std::uint8_t* data, std::size_t size);

struct Registered {
  std::string name;
  Target target;
};
// Adds a target to the registry; returns true.
bool Register(const char* name, Target target);
std::vector<Registered>& Registry();

// A rule of the unit under test that the input broke: the message on standard error, then an
// abort, which the fuzzer and the tests report with the input.
[[noreturn]] inline void Broken(const char* rule) {
  std::fprintf(stderr, "fuzz target: broken rule: %s\n", rule);
  std::abort();
}
#define ADVFILTER_FUZZ_CHECK(condition) \
  ((condition) ? (void)0 : ::advfilter_fuzz::Broken(#condition))

inline std::string_view Text(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

}  // namespace advfilter_fuzz

#ifdef ADVFILTER_FUZZ_ENTRY
// The module's diagnostics and failure lines go to standard output: not in a fuzzer's log.
#define ADVFILTER_FUZZ_TARGET(name)                                                   \
  static int name##_Run(const std::uint8_t* data, std::size_t size);                  \
  extern "C" int LLVMFuzzerInitialize(int*, char***) {                                \
    if (!std::freopen("/dev/null", "w", stdout)) std::abort();                        \
    return 0;                                                                         \
  }                                                                                   \
  extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) { \
    return name##_Run(data, size);                                                    \
  }                                                                                   \
  static int name##_Run(const std::uint8_t* data, std::size_t size)
#else
#define ADVFILTER_FUZZ_TARGET(name)                                  \
  static int name##_Run(const std::uint8_t* data, std::size_t size); \
  [[maybe_unused]] static const bool name##_registered =             \
      ::advfilter_fuzz::Register(#name, &name##_Run);                \
  static int name##_Run(const std::uint8_t* data, std::size_t size)
#endif
