// Fundamental types, constants and the version triple of the CLAP binary
// interface, declared by us for Linux x86_64 and Windows x64.
//
// Rules every declaration in this folder follows, because they keep the layout
// identical to what hosts and plug-ins compiled elsewhere (often in C) expect:
//  - plain structs of data members and function pointers, no virtual function,
//    no constructor, no default member initialiser; natural alignment;
//  - fixed-width integers, double, float, bool, pointers; constants travel as
//    integers, never as an enum type;
//  - every function pointer carries CLAP_CALL; the owning object comes first;
//  - sizes and offsets are asserted next to each struct, with the numbers
//    measured on both targets (they agree on both).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#ifdef _WIN32
#define CLAP_CALL __cdecl
#else
#define CLAP_CALL
#endif

namespace clap {

static_assert(sizeof(void*) == 8, "only 64-bit targets are declared here");
static_assert(sizeof(bool) == 1);

// Object and event ids: parameters, ports, timers.
using Id = std::uint32_t;
inline constexpr Id kInvalidId = 0xFFFFFFFFu;

// Capacities of the fixed text buffers, the terminating NUL included. The path
// size is for group paths ("a/b/c"), not for file names.
inline constexpr std::size_t kNameSize = 256;
inline constexpr std::size_t kPathSize = 1024;

struct Version {
  std::uint32_t major;
  std::uint32_t minor;
  std::uint32_t revision;
};
static_assert(sizeof(Version) == 12 && alignof(Version) == 4);

// The revision we declare; put into the entry and the descriptor.
inline constexpr Version kVersion{1, 2, 10};

// 0.x were development versions; any 1.x works with any other 1.y.
constexpr bool version_is_compatible(const Version& v) { return v.major >= 1; }

// Whole-string comparison of an id that may be null.
inline bool id_equal(const char* given, const char* id) {
  return given != nullptr && std::strcmp(given, id) == 0;
}

}  // namespace clap
