// Fundamental types, result codes, 16-byte identifiers and the root interface of
// the VST 3 binary interface, declared by us for GCC on Linux x86_64 and for
// Windows x64.
//
// Rules every interface declaration in this folder follows, because they keep
// the vtable identical to what hosts and modules compiled elsewhere expect:
//  - only pure virtual methods, no data members, no virtual destructor (one
//    would take two slots on Itanium and one on MSVC and shift every method);
//  - no overloaded virtual methods (MSVC groups overloads, Itanium does not);
//  - fixed-width types only (Windows `long` is 32-bit, Linux `wchar_t` 32-bit);
//  - single inheritance chain per interface; new methods follow the base's;
//  - a protected non-virtual destructor: it takes no slot, forbids `delete`
//    through an interface pointer (objects go away in their own release()),
//    and keeps -Wnon-virtual-dtor quiet in the classes that implement them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#ifdef _WIN32
#define VST3_CALL __stdcall
#else
#define VST3_CALL
#endif

namespace vst3 {

using int8 = char;
using uint8 = std::uint8_t;
using uchar = unsigned char;
using char8 = char;
using char16 = char16_t;
using TChar = char16;
using int16 = std::int16_t;
using uint16 = std::uint16_t;
using int32 = std::int32_t;
using uint32 = std::uint32_t;
using int64 = std::int64_t;
using uint64 = std::uint64_t;
using TSize = int64;
using TBool = uint8;  // 0 = false, anything else = true
using tresult = int32;

using TUID = int8[16];           // raw id bytes; as a parameter just a pointer
using FIDString = const char8*;  // zero-terminated 8-bit text (but see createInstance)
using CString = const char8*;
using String128 = TChar[128];  // 128 UTF-16 units including the terminating 0

using ParamID = uint32;
using ParamValue = double;  // normalised, 0.0 ... 1.0
using SampleRate = double;
using Sample32 = float;
using Sample64 = double;
using TSamples = int64;
using TQuarterNotes = double;
using Speaker = uint64;
using SpeakerArrangement = uint64;  // bit set of speakers; channel count = set bits

// Plug-in parameter ids are 0 ... kMaxParamId; the rest belongs to hosts.
inline constexpr ParamID kNoParamId = 0xFFFFFFFFu;
inline constexpr ParamID kMinParamId = 0;
inline constexpr ParamID kMaxParamId = 0x7FFFFFFFu;

static_assert(sizeof(char16) == 2 && alignof(char16) == 2);
static_assert(sizeof(String128) == 256);
static_assert(sizeof(TUID) == 16 && alignof(TUID) == 1);
static_assert(sizeof(void*) == 8, "only 64-bit targets are declared here");

// Result codes. On Linux the failures are small positive numbers and only
// kNoInterface is negative, so test success with `== kResultOk`, never `< 0`.
#ifdef _WIN32
inline constexpr tresult kNoInterface = static_cast<tresult>(0x80004002u);
inline constexpr tresult kResultOk = 0;
inline constexpr tresult kResultTrue = kResultOk;
inline constexpr tresult kResultFalse = 1;
inline constexpr tresult kInvalidArgument = static_cast<tresult>(0x80070057u);
inline constexpr tresult kNotImplemented = static_cast<tresult>(0x80004001u);
inline constexpr tresult kInternalError = static_cast<tresult>(0x80004005u);
inline constexpr tresult kNotInitialized = static_cast<tresult>(0x8000FFFFu);
inline constexpr tresult kOutOfMemory = static_cast<tresult>(0x8007000Eu);
#else
inline constexpr tresult kNoInterface = -1;
inline constexpr tresult kResultOk = 0;
inline constexpr tresult kResultTrue = kResultOk;
inline constexpr tresult kResultFalse = 1;
inline constexpr tresult kInvalidArgument = 2;
inline constexpr tresult kNotImplemented = 3;
inline constexpr tresult kInternalError = 4;
inline constexpr tresult kNotInitialized = 5;
inline constexpr tresult kOutOfMemory = 6;
#endif

// A class or interface id as 16 bytes in memory. Ids are written as four 32-bit
// words; how the words become bytes depends on the platform (below). A Uid
// converts to `const char*`, so it can be passed wherever a TUID is expected.
struct Uid {
  int8 bytes[16];

  constexpr operator const int8*() const { return bytes; }
  constexpr uint8 byte(std::size_t i) const { return static_cast<uint8>(bytes[i]); }
  friend constexpr bool operator==(const Uid& a, const Uid& b) {
    for (std::size_t i = 0; i < 16; ++i)
      if (a.bytes[i] != b.bytes[i]) return false;
    return true;
  }
};
static_assert(sizeof(Uid) == 16 && alignof(Uid) == 1);

namespace detail {
constexpr int8 byte_of(uint32 word, int shift) {
  return static_cast<int8>(static_cast<uint8>((word >> shift) & 0xFFu));
}
}  // namespace detail

// Linux and macOS: every word most significant byte first.
constexpr Uid make_uid_plain(uint32 l1, uint32 l2, uint32 l3, uint32 l4) {
  using detail::byte_of;
  return Uid{{byte_of(l1, 24), byte_of(l1, 16), byte_of(l1, 8), byte_of(l1, 0), byte_of(l2, 24),
              byte_of(l2, 16), byte_of(l2, 8), byte_of(l2, 0), byte_of(l3, 24), byte_of(l3, 16),
              byte_of(l3, 8), byte_of(l3, 0), byte_of(l4, 24), byte_of(l4, 16), byte_of(l4, 8),
              byte_of(l4, 0)}};
}

// Windows: the in-memory layout of a GUID {l1}-{l2 hi}-{l2 lo}-{l3 hi}-{l3 lo, l4}:
// the first three fields little-endian, the last eight bytes as on Linux.
constexpr Uid make_uid_guid(uint32 l1, uint32 l2, uint32 l3, uint32 l4) {
  using detail::byte_of;
  return Uid{{byte_of(l1, 0), byte_of(l1, 8), byte_of(l1, 16), byte_of(l1, 24), byte_of(l2, 16),
              byte_of(l2, 24), byte_of(l2, 0), byte_of(l2, 8), byte_of(l3, 24), byte_of(l3, 16),
              byte_of(l3, 8), byte_of(l3, 0), byte_of(l4, 24), byte_of(l4, 16), byte_of(l4, 8),
              byte_of(l4, 0)}};
}

// The platform's rule; use this for every id defined as four words.
constexpr Uid make_uid(uint32 l1, uint32 l2, uint32 l3, uint32 l4) {
#ifdef _WIN32
  return make_uid_guid(l1, l2, l3, l4);
#else
  return make_uid_plain(l1, l2, l3, l4);
#endif
}

// Incoming id pointers carry no alignment promise and are not strings:
// compare exactly 16 raw bytes.
inline bool uid_equal(const void* a, const void* b) {
  return a != nullptr && b != nullptr && std::memcmp(a, b, 16) == 0;
}

// The 32 hexadecimal digits hosts print for an id (and moduleinfo.json holds).
// On Windows the bytes are a GUID, whose first three fields are little-endian
// words: the text reads those fields as numbers, so it differs from the bytes.
inline std::string uid_text(const void* id) {
  unsigned char b[16];
  std::memcpy(b, id, 16);
#ifdef _WIN32
  constexpr unsigned char order[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
#else
  constexpr unsigned char order[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
#endif
  constexpr char digits[] = "0123456789ABCDEF";
  std::string out;
  for (const unsigned char i : order) {
    out += digits[b[i] >> 4];
    out += digits[b[i] & 0xF];
  }
  return out;
}

// Root of every interface. Any thread may call these; counts must be atomic.
class FUnknown {
 public:
  // On a hit stores the pointer converted to the asked interface, addRefs it and
  // returns kResultOk; on a miss sets *obj to null and returns kNoInterface.
  virtual tresult VST3_CALL queryInterface(const TUID iid, void** obj) = 0;
  // Both return the new count; never infer lifetime from the returned numbers.
  virtual uint32 VST3_CALL addRef() = 0;
  virtual uint32 VST3_CALL release() = 0;

  static constexpr Uid kIid = make_uid(0x00000000, 0x00000000, 0xC0000000, 0x00000046);

 protected:
  ~FUnknown() = default;
};

}  // namespace vst3
