// Checks of our interface declarations against the binary layout that modules
// and hosts built elsewhere use: id bytes on both platforms, the shape of the
// interface classes, and the vtable slot of every method. Structure sizes and
// offsets are asserted next to each structure in the headers themselves.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string_view>
#include <type_traits>

#include "vst3/all.h"

namespace {

using namespace vst3;

// ---- Ids --------------------------------------------------------------------

constexpr int hex_digit(char c) { return c <= '9' ? c - '0' : c - 'A' + 10; }

// Reads exactly 32 digits, two to a byte, so "E8" becomes 14 * 16 + 8 = 232. hex_digit knows only
// 0-9 and uppercase A-F; a lowercase letter would give a wrong value and not an error. The sum
// goes through uint8 before int8 because values from 128 up don't fit a signed byte.
constexpr Uid uid_from_hex(std::string_view hex) {
  Uid u{};
  for (std::size_t i = 0; i < 16; ++i)
    u.bytes[i] = static_cast<int8>(
        static_cast<uint8>(hex_digit(hex[2 * i]) * 16 + hex_digit(hex[2 * i + 1])));
  return u;
}

// Reads four bytes as one word, highest byte first, so E8 31 FF 31 gives 0xE831FF31. first can be
// at most 12, or the read runs past the 16 bytes of the id.
constexpr uint32 word_at(const Uid& u, std::size_t first) {
  // Each byte is widened to uint32 before the shift; as a plain int, a byte of 0x80 or more moved
  // up by 24 would land in the sign bit.
  return (uint32{u.byte(first)} << 24) | (uint32{u.byte(first + 1)} << 16) |
         (uint32{u.byte(first + 2)} << 8) | uint32{u.byte(first + 3)};
}

// One id in three forms: the constant from the headers and two independently written spellings to
// hold it against.
struct IdRow {
  // Holds the byte order of the platform being compiled for, so it can be compared with only one
  // of the two columns in a given build.
  Uid declared;
  std::string_view linux_bytes;  // as 32 hex digits
  // The same id with the first four bytes reversed, the next two pairs each swapped and the last
  // eight unchanged: 22888DDB 156E 45AE turns into DB8D8822 6E15 AE45 for IPluginBase.
  std::string_view windows_bytes;
};

// The declared id, with its expected bytes on Linux and on Windows.
constexpr IdRow kIds[] = {
    {FUnknown::kIid, "0000000000000000C000000000000046", "0000000000000000C000000000000046"},
    {IPluginBase::kIid, "22888DDB156E45AE8358B34808190625", "DB8D88226E15AE458358B34808190625"},
    {IPluginFactory::kIid, "7A4D811C52114A1FAED9D2EE0B43BF9F", "1C814D7A11521F4AAED9D2EE0B43BF9F"},
    {IPluginFactory2::kIid, "0007B650F24B4C0BA464EDB9F00B2ABB", "50B607004BF20B4CA464EDB9F00B2ABB"},
    {IPluginFactory3::kIid, "4555A2ABC1234E579B12291036878931", "ABA2554523C1574E9B12291036878931"},
    {IComponent::kIid, "E831FF31F2D54301928EBBEE25697802", "31FF31E8D5F20143928EBBEE25697802"},
    {IAudioProcessor::kIid, "42043F99B7DA453CA569E79D9AAEC33D", "993F0442DAB73C45A569E79D9AAEC33D"},
    {IProcessContextRequirements::kIid, "2A654303EF764E3D95B5FE83730EF6D0",
     "0343652A76EF3D4E95B5FE83730EF6D0"},
    {IEditController::kIid, "DCD7BBE37742448DA874AACC979C759E", "E3BBD7DC42778D44A874AACC979C759E"},
    {IEditController2::kIid, "7F4EFE59F3204967AC27A3AEAFB63038",
     "59FE4E7F20F36749AC27A3AEAFB63038"},
    {IUnitInfo::kIid, "3D4BD6B5913A4FD2A886E768A5EB92C1", "B5D64B3D3A91D24FA886E768A5EB92C1"},
    {IConnectionPoint::kIid, "70A4156F6E6E4026989148BFAA60D8D1",
     "6F15A4706E6E2640989148BFAA60D8D1"},
    {IMessage::kIid, "936F033BC6C047DBBB0882F813C1E613", "3B036F93C0C6DB47BB0882F813C1E613"},
    {IAttributeList::kIid, "1E5F0AEBCC7F4533A254401138AD5EE4", "EB0A5F1E7FCC3345A254401138AD5EE4"},
    {IHostApplication::kIid, "58E595CCDB2D49698B6AAF8C36A664E5",
     "CC95E5582DDB69498B6AAF8C36A664E5"},
    {IComponentHandler::kIid, "93A0BEA30BD045DB8E890B0CC1E46AC6",
     "A3BEA093D00BDB458E890B0CC1E46AC6"},
    {IComponentHandler2::kIid, "F040B4B3A36045ECABCDC045B4D5A2CC",
     "B3B440F060A3EC45ABCDC045B4D5A2CC"},
    {IComponentHandler3::kIid, "69F11617D26B400DA4B6B9647B6EBBAB",
     "1716F1696BD20D40A4B6B9647B6EBBAB"},
    {IContextMenu::kIid, "2E93C8630C9C458897DBECF5AD17817D", "63C8932E9C0C884597DBECF5AD17817D"},
    {IContextMenuTarget::kIid, "3CDF2E7585D34144BF86D36BD7C4894D",
     "752EDF3CD3854441BF86D36BD7C4894D"},
    {IBStream::kIid, "C3BF6EA2309947529B6BF9901EE33E9B", "A26EBFC3993052479B6BF9901EE33E9B"},
    {ISizeableStream::kIid, "04F9549EE02F4E6E87E86A8747F4E17F", "9E54F9042FE06E4E87E86A8747F4E17F"},
    {IParameterChanges::kIid, "A47796630BB64A56B44384A8466FEB9D",
     "639677A4B60B564AB44384A8466FEB9D"},
    {IParamValueQueue::kIid, "01263A18ED074F6F98C9D3564686F9BA",
     "183A260107ED6F4F98C9D3564686F9BA"},
    {IEventList::kIid, "3A2C4214346349FEB2C4F397B9695A44", "14422C3A6334FE49B2C4F397B9695A44"},
    {IPlugView::kIid, "5BC32507D06049EAA6151B522B755B29", "0725C35B60D0EA49A6151B522B755B29"},
    {IPlugFrame::kIid, "367FAF01AFA946938D4DA2A0ED0882A3", "01AF7F36A9AF93468D4DA2A0ED0882A3"},
    {IPlugViewContentScaleSupport::kIid, "65ED96908AC445258AADEF7A72EA703F",
     "9096ED65C48A25458AADEF7A72EA703F"},
    {linux_::IRunLoop::kIid, "18C3536697764F1A9C5B83857A871389",
     "6653C31876971A4F9C5B83857A871389"},
    {linux_::IEventHandler::kIid, "561E65C913A0496F813A2C35654D7983",
     "C9651E56A0136F49813A2C35654D7983"},
    {linux_::ITimerHandler::kIid, "10BDD94F41424774821FAD8FECA72CA9",
     "4FD9BD1042417447821FAD8FECA72CA9"},
    {IPlugInterfaceSupport::kIid, "4FB58B9E9EAA4E0FAB361C1CCCB56FEA",
     "9E8BB54FAA9E0F4EAB361C1CCCB56FEA"},
    {IUnitHandler::kIid, "4B5147F84654486B8DAB30BA163A3C56", "F847514B54466B488DAB30BA163A3C56"},
    {IMidiMapping::kIid, "DF0FF9F749B74669B63AB7327ADBF5E5", "F7F90FDFB7496946B63AB7327ADBF5E5"},
};

// Compares each declared id with the column of the platform being built. The other column is left
// to both_word_to_byte_rules_hold, which doesn't look at the declared ids at all.
constexpr bool all_ids_match_this_platform() {
  for (const IdRow& row : kIds) {
#ifdef _WIN32
    if (!(row.declared == uid_from_hex(row.windows_bytes))) return false;
#else
    if (!(row.declared == uid_from_hex(row.linux_bytes))) return false;
#endif
  }
  return true;
}
// Evaluated by the compiler, so a mistyped id stops the build instead of failing a test run. The
// message doesn't say which row is wrong, as the function returns a single bool for the whole
// table.
static_assert(all_ids_match_this_platform());

// The Windows rule is checked on every platform: rebuild each id from its four
// words (read back from the Linux bytes) and compare with the Windows bytes.
constexpr bool both_word_to_byte_rules_hold() {
  for (const IdRow& row : kIds) {
    // The Linux column serves as the source because its bytes are the four words written out
    // highest byte first, which is the order word_at reads.
    const Uid plain = uid_from_hex(row.linux_bytes);
    const uint32 l1 = word_at(plain, 0), l2 = word_at(plain, 4), l3 = word_at(plain, 8),
                 l4 = word_at(plain, 12);
    // A round trip: splitting the bytes into words and joining them again must give the same id,
    // which ties word_at and make_uid_plain to one byte order.
    if (!(make_uid_plain(l1, l2, l3, l4) == plain)) return false;
    // Links the two columns of the table: a typing slip in just one of them fails here on either
    // platform. The FUnknown row can't tell the rules apart, since the bytes that get reordered
    // are all zero there.
    if (!(make_uid_guid(l1, l2, l3, l4) == uid_from_hex(row.windows_bytes))) return false;
  }
  return true;
}
static_assert(both_word_to_byte_rules_hold());

// Two ids spelled out byte by byte, independent of the hex helpers above.
constexpr std::array<uint8, 16> bytes_of(const Uid& u) {
  // Copies the id into unsigned bytes so that the expected values below can be written as 0xE8 and
  // the like; the signed bytes inside Uid would make such literals narrowing errors.
  std::array<uint8, 16> out{};
  for (std::size_t i = 0; i < 16; ++i) out[i] = u.byte(i);
  return out;
}
// Plain rule: every word is stored highest byte first, so the words can be read straight off the
// expected bytes.
static_assert(bytes_of(make_uid_plain(0xE831FF31, 0xF2D54301, 0x928EBBEE, 0x25697802)) ==
              std::array<uint8, 16>{0xE8, 0x31, 0xFF, 0x31, 0xF2, 0xD5, 0x43, 0x01, 0x92, 0x8E,
                                    0xBB, 0xEE, 0x25, 0x69, 0x78, 0x02});
// Same words under the GUID rule: 0xE831FF31 is stored as 31 FF 31 E8, 0xF2D54301 as the two
// halves D5 F2 and 01 43, and the last two words stay as they were.
static_assert(bytes_of(make_uid_guid(0xE831FF31, 0xF2D54301, 0x928EBBEE, 0x25697802)) ==
              std::array<uint8, 16>{0x31, 0xFF, 0x31, 0xE8, 0xD5, 0xF2, 0x01, 0x43, 0x92, 0x8E,
                                    0xBB, 0xEE, 0x25, 0x69, 0x78, 0x02});
// The first word above contains 0x31 twice, so a mix-up of those two bytes would go unnoticed
// there. The four bytes of 0x42043F99 all differ, which pins down each position.
static_assert(bytes_of(make_uid_guid(0x42043F99, 0xB7DA453C, 0xA569E79D, 0x9AAEC33D)) ==
              std::array<uint8, 16>{0x99, 0x3F, 0x04, 0x42, 0xDA, 0xB7, 0x3C, 0x45, 0xA5, 0x69,
                                    0xE7, 0x9D, 0x9A, 0xAE, 0xC3, 0x3D});
static_assert(bytes_of(FUnknown::kIid) ==
              std::array<uint8, 16>{0, 0, 0, 0, 0, 0, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46});
// With the first two words zero, reordering changes nothing, so the GUID rule yields the same
// FUnknown id that every platform uses.
static_assert(bytes_of(make_uid_guid(0, 0, 0xC0000000, 0x46)) == bytes_of(FUnknown::kIid));

// ---- Result codes -------------------------------------------------------------

#ifdef _WIN32
static_assert(kNoInterface == static_cast<tresult>(0x80004002u) &&
              kInvalidArgument == static_cast<tresult>(0x80070057u) &&
              kNotImplemented == static_cast<tresult>(0x80004001u));
#else
// Outside Windows the codes are small integers and only kNoInterface is negative. A check for
// values below zero would therefore let kInvalidArgument and the others through as success.
static_assert(kNoInterface == -1 && kResultFalse == 1 && kInvalidArgument == 2 &&
              kNotImplemented == 3 && kInternalError == 4 && kNotInitialized == 5 &&
              kOutOfMemory == 6);
#endif
// A "true" answer is zero on both platforms, so results have to be compared with the named
// constants; used as a bool, kResultTrue would read as false.
static_assert(kResultOk == 0 && kResultTrue == kResultOk);

// ---- Shape of the interface classes -----------------------------------------

// An interface is one vtable pointer and nothing else, and has no virtual
// destructor (it would take slots and shift every method after it).
template <typename... I>
constexpr bool all_pure_interfaces() {
  // The fold demands all four properties of every type in the list. The size check catches a data
  // member or a second base with its own vtable pointer, either of which makes the object larger
  // than one pointer. FUnknown may be in the list itself, because is_base_of is true for a class
  // and itself.
  return ((std::is_abstract_v<I> && sizeof(I) == sizeof(void*) &&
           !std::has_virtual_destructor_v<I> && std::is_base_of_v<FUnknown, I>)&&...);
}
// The list is kept by hand: a new interface is checked only once it is added here, and it needs
// its own rows in kIds and in the slot table as well.
static_assert(
    all_pure_interfaces<
        FUnknown, IPluginBase, IPluginFactory, IPluginFactory2, IPluginFactory3, IComponent,
        IAudioProcessor, IProcessContextRequirements, IEditController, IEditController2, IUnitInfo,
        IConnectionPoint, IMessage, IAttributeList, IHostApplication, IComponentHandler,
        IComponentHandler2, IComponentHandler3, IContextMenu, IContextMenuTarget, IBStream,
        ISizeableStream, IParameterChanges, IParamValueQueue, IEventList, IPlugView, IPlugFrame,
        IPlugViewContentScaleSupport, linux_::IRunLoop, linux_::IEventHandler,
        linux_::ITimerHandler, IPlugInterfaceSupport, IUnitHandler, IMidiMapping>());

// Interfaces that extend another one instead of FUnknown directly.
static_assert(std::is_base_of_v<IPluginBase, IComponent> &&
              std::is_base_of_v<IPluginBase, IEditController> &&
              std::is_base_of_v<IPluginFactory2, IPluginFactory3> &&
              !std::is_base_of_v<IComponent, IAudioProcessor> &&
              !std::is_base_of_v<IEditController, IEditController2>);

// ---- Vtable slots ------------------------------------------------------------

#if defined(__GNUC__) && !defined(_MSC_VER)
// Itanium ABI (GCC's on Linux and on MinGW alike): a pointer to a virtual
// member function holds 1 + the byte offset of its slot in the vtable. For
// these interfaces (no virtual destructor, no overloads) the slots are the ones
// MSVC-built hosts use.
template <typename Pmf>
std::ptrdiff_t slot_of(Pmf pmf) {
  // A member pointer in this ABI is a pair, the function word and a this adjustment. The assertion
  // stops the build if the representation has another size, before the copy below could misread
  // it.
  static_assert(sizeof(Pmf) == 2 * sizeof(std::ptrdiff_t));
  std::ptrdiff_t raw[2];
  // The language has no cast from a member pointer to an integer, so the bytes are copied out.
  // Only the first word is used afterwards.
  std::memcpy(raw, &pmf, sizeof raw);
  // Function addresses are even on the targets this relies on, leaving the low bit free to mark a
  // virtual one. The -1 matches no expected slot, so a method that lost its virtual shows up as a
  // failed row.
  if ((raw[0] & 1) == 0) return -1;  // not virtual
  // With 8-byte pointers the fourth entry sits at byte offset 24 and is held as 25, so (25 - 1) /
  // 8 gives slot 3.
  return (raw[0] - 1) / static_cast<std::ptrdiff_t>(sizeof(void*));
}

// Keeps the measured slot beside the expected one, with a printable name so that a failure in the
// loop can be traced to its method.
struct SlotRow {
  const char* method;
  std::ptrdiff_t actual;
  std::ptrdiff_t expected;
};

// Builds the label and the member pointer from the same two names, so they can't drift apart.
// Taking the address this way needs a single method of that name; an overload would leave slot_of
// unable to deduce its type.
#define SLOT(Iface, method, n) \
  SlotRow { #Iface "::" #method, slot_of(&Iface::method), n }

// Slots count from the root of the inheritance chain. FUnknown takes 0 to 2, so interfaces
// directly on it start at 3; IPluginBase adds 3 and 4, so IComponent and IEditController start at
// 5. The factories continue one another: IPluginFactory ends at 6, IPluginFactory2 adds 7,
// IPluginFactory3 adds 8 and 9.
TEST(Vst3Abi, EveryMethodSitsInItsVtableSlot) {
  using namespace linux_;
  // The expected numbers are written out and not computed, so moving or inserting a method in a
  // header shifts the actual slots and fails the rows after it. Changing a number here to match
  // would hide a break with modules already built.
  const SlotRow rows[] = {
      SLOT(FUnknown, queryInterface, 0),
      SLOT(FUnknown, addRef, 1),
      SLOT(FUnknown, release, 2),
      SLOT(IPluginBase, initialize, 3),
      SLOT(IPluginBase, terminate, 4),
      SLOT(IPluginFactory, getFactoryInfo, 3),
      SLOT(IPluginFactory, countClasses, 4),
      SLOT(IPluginFactory, getClassInfo, 5),
      SLOT(IPluginFactory, createInstance, 6),
      SLOT(IPluginFactory2, getClassInfo2, 7),
      SLOT(IPluginFactory3, getClassInfoUnicode, 8),
      SLOT(IPluginFactory3, setHostContext, 9),
      SLOT(IComponent, getControllerClassId, 5),
      SLOT(IComponent, setIoMode, 6),
      SLOT(IComponent, getBusCount, 7),
      SLOT(IComponent, getBusInfo, 8),
      SLOT(IComponent, getRoutingInfo, 9),
      SLOT(IComponent, activateBus, 10),
      SLOT(IComponent, setActive, 11),
      SLOT(IComponent, setState, 12),
      SLOT(IComponent, getState, 13),
      SLOT(IAudioProcessor, setBusArrangements, 3),
      SLOT(IAudioProcessor, getBusArrangement, 4),
      SLOT(IAudioProcessor, canProcessSampleSize, 5),
      SLOT(IAudioProcessor, getLatencySamples, 6),
      SLOT(IAudioProcessor, setupProcessing, 7),
      SLOT(IAudioProcessor, setProcessing, 8),
      SLOT(IAudioProcessor, process, 9),
      SLOT(IAudioProcessor, getTailSamples, 10),
      SLOT(IProcessContextRequirements, getProcessContextRequirements, 3),
      SLOT(IEditController, setComponentState, 5),
      SLOT(IEditController, setState, 6),
      SLOT(IEditController, getState, 7),
      SLOT(IEditController, getParameterCount, 8),
      SLOT(IEditController, getParameterInfo, 9),
      SLOT(IEditController, getParamStringByValue, 10),
      SLOT(IEditController, getParamValueByString, 11),
      SLOT(IEditController, normalizedParamToPlain, 12),
      SLOT(IEditController, plainParamToNormalized, 13),
      SLOT(IEditController, getParamNormalized, 14),
      SLOT(IEditController, setParamNormalized, 15),
      SLOT(IEditController, setComponentHandler, 16),
      SLOT(IEditController, createView, 17),
      SLOT(IEditController2, setKnobMode, 3),
      SLOT(IEditController2, openHelp, 4),
      SLOT(IEditController2, openAboutBox, 5),
      SLOT(IUnitInfo, getUnitCount, 3),
      SLOT(IUnitInfo, getUnitInfo, 4),
      SLOT(IUnitInfo, getProgramListCount, 5),
      SLOT(IUnitInfo, getProgramListInfo, 6),
      SLOT(IUnitInfo, getProgramName, 7),
      SLOT(IUnitInfo, getProgramInfo, 8),
      SLOT(IUnitInfo, hasProgramPitchNames, 9),
      SLOT(IUnitInfo, getProgramPitchName, 10),
      SLOT(IUnitInfo, getSelectedUnit, 11),
      SLOT(IUnitInfo, selectUnit, 12),
      SLOT(IUnitInfo, getUnitByBus, 13),
      SLOT(IUnitInfo, setUnitProgramData, 14),
      SLOT(IConnectionPoint, connect, 3),
      SLOT(IConnectionPoint, disconnect, 4),
      SLOT(IConnectionPoint, notify, 5),
      SLOT(IMessage, getMessageID, 3),
      SLOT(IMessage, setMessageID, 4),
      SLOT(IMessage, getAttributes, 5),
      SLOT(IAttributeList, setInt, 3),
      SLOT(IAttributeList, getInt, 4),
      SLOT(IAttributeList, setFloat, 5),
      SLOT(IAttributeList, getFloat, 6),
      SLOT(IAttributeList, setString, 7),
      SLOT(IAttributeList, getString, 8),
      SLOT(IAttributeList, setBinary, 9),
      SLOT(IAttributeList, getBinary, 10),
      SLOT(IHostApplication, getName, 3),
      SLOT(IHostApplication, createInstance, 4),
      SLOT(IComponentHandler, beginEdit, 3),
      SLOT(IComponentHandler, performEdit, 4),
      SLOT(IComponentHandler, endEdit, 5),
      SLOT(IComponentHandler, restartComponent, 6),
      SLOT(IComponentHandler2, setDirty, 3),
      SLOT(IComponentHandler2, requestOpenEditor, 4),
      SLOT(IComponentHandler2, startGroupEdit, 5),
      SLOT(IComponentHandler2, finishGroupEdit, 6),
      SLOT(IComponentHandler3, createContextMenu, 3),
      SLOT(IContextMenu, getItemCount, 3),
      SLOT(IContextMenu, getItem, 4),
      SLOT(IContextMenu, addItem, 5),
      SLOT(IContextMenu, removeItem, 6),
      SLOT(IContextMenu, popup, 7),
      SLOT(IContextMenuTarget, executeMenuItem, 3),
      SLOT(IBStream, read, 3),
      SLOT(IBStream, write, 4),
      SLOT(IBStream, seek, 5),
      SLOT(IBStream, tell, 6),
      SLOT(ISizeableStream, getStreamSize, 3),
      SLOT(ISizeableStream, setStreamSize, 4),
      SLOT(IParameterChanges, getParameterCount, 3),
      SLOT(IParameterChanges, getParameterData, 4),
      SLOT(IParameterChanges, addParameterData, 5),
      SLOT(IParamValueQueue, getParameterId, 3),
      SLOT(IParamValueQueue, getPointCount, 4),
      SLOT(IParamValueQueue, getPoint, 5),
      SLOT(IParamValueQueue, addPoint, 6),
      SLOT(IEventList, getEventCount, 3),
      SLOT(IEventList, getEvent, 4),
      SLOT(IEventList, addEvent, 5),
      SLOT(IPlugView, isPlatformTypeSupported, 3),
      SLOT(IPlugView, attached, 4),
      SLOT(IPlugView, removed, 5),
      SLOT(IPlugView, onWheel, 6),
      SLOT(IPlugView, onKeyDown, 7),
      SLOT(IPlugView, onKeyUp, 8),
      SLOT(IPlugView, getSize, 9),
      SLOT(IPlugView, onSize, 10),
      SLOT(IPlugView, onFocus, 11),
      SLOT(IPlugView, setFrame, 12),
      SLOT(IPlugView, canResize, 13),
      SLOT(IPlugView, checkSizeConstraint, 14),
      SLOT(IPlugFrame, resizeView, 3),
      SLOT(IPlugViewContentScaleSupport, setContentScaleFactor, 3),
      SLOT(IRunLoop, registerEventHandler, 3),
      SLOT(IRunLoop, unregisterEventHandler, 4),
      SLOT(IRunLoop, registerTimer, 5),
      SLOT(IRunLoop, unregisterTimer, 6),
      SLOT(IEventHandler, onFDIsSet, 3),
      SLOT(ITimerHandler, onTimer, 3),
      SLOT(IPlugInterfaceSupport, isPlugInterfaceSupported, 3),
      SLOT(IUnitHandler, notifyUnitSelection, 3),
      SLOT(IUnitHandler, notifyProgramListChange, 4),
      SLOT(IMidiMapping, getMidiControllerAssignment, 3),
  };
  // EXPECT_EQ lets the loop go on after a mismatch, so one run lists every shifted method by name.
  for (const SlotRow& row : rows) EXPECT_EQ(row.actual, row.expected) << row.method;
}
#undef SLOT
#endif

// ---- Calls through the raw vtable, as a module built elsewhere makes them ----

// A stream that also answers ISizeableStream: two vtables in one object.
class FakeStream final : public IBStream, public ISizeableStream {
 public:
  // This one override fills slot 0 of both vtables. Each cast matters because obj is a void**: the
  // caller will use the stored address as the interface it asked for, so it must point at the
  // sub-object with that vtable. FUnknown is answered through IBStream, giving the same pointer
  // whichever interface the question came through.
  tresult VST3_CALL queryInterface(const TUID iid, void** obj) override {
    if (uid_equal(iid, IBStream::kIid) || uid_equal(iid, FUnknown::kIid)) {
      *obj = static_cast<IBStream*>(this);
    } else if (uid_equal(iid, ISizeableStream::kIid)) {
      *obj = static_cast<ISizeableStream*>(this);
    } else {
      *obj = nullptr;
      // Leaves before addRef, so a refused query hands out no reference and the caller has nothing
      // to release.
      return kNoInterface;
    }
    // The returned pointer carries its own reference, which the caller owns.
    addRef();
    return kResultOk;
  }
  uint32 VST3_CALL addRef() override { return ++refs; }
  // Only counts and never deletes, since the test keeps the object on its stack. The count is a
  // plain integer, meant for one thread.
  uint32 VST3_CALL release() override { return --refs; }
  // Reports half the requested size, so the value coming back differs from the one going in and
  // the test can tell the two arguments apart: 8 asked for, 4 reported.
  tresult VST3_CALL read(void*, int32 numBytes, int32* numBytesRead) override {
    last_read = numBytes;
    if (numBytesRead) *numBytesRead = numBytes / 2;
    return kResultOk;
  }
  tresult VST3_CALL write(void*, int32, int32*) override { return kNotImplemented; }
  // Stores the position and mode as received and does no seeking; the reported position is simply
  // pos, whatever the mode.
  tresult VST3_CALL seek(int64 pos, int32 mode, int64* result) override {
    last_seek = pos;
    last_mode = mode;
    if (result) *result = pos;
    return kResultOk;
  }
  tresult VST3_CALL tell(int64*) override { return kNotImplemented; }
  // The size is a reference here, but at the binary level it travels as a pointer, which is why
  // the raw call below can pass an int64*.
  tresult VST3_CALL getStreamSize(int64& size) override {
    size = 4242;
    return kResultOk;
  }
  tresult VST3_CALL setStreamSize(int64) override { return kNotImplemented; }
  // Not virtual, as the interfaces have no virtual destructor either. The object must therefore be
  // destroyed as a FakeStream and never deleted through an interface pointer.
  ~FakeStream() = default;

  // Starts at one for the creator, so a single successful query brings it to two.
  uint32 refs = 1;
  int32 last_read = 0;
  int64 last_seek = 0;
  // Starts at a value the test never passes, so a seek that didn't arrive can't look like one that
  // did.
  int32 last_mode = -1;
};

// Looks a method up as a foreign caller would, by position alone. Nothing checks that Fn matches
// the method or that slot lies inside the vtable, so both have to agree with the interface
// declaration. The object pointer must also be passed explicitly as the first argument of the
// call.
template <typename Fn>
Fn vtable_entry(void* iface, std::size_t slot) {
  void** vtable = nullptr;
  // The vtable pointer is the first thing in an interface object, so iface must be the address of
  // the interface sub-object itself.
  std::memcpy(&vtable, iface, sizeof vtable);
  Fn fn = nullptr;
  // Copied bytewise, because a vtable entry read as void* has no portable cast to a function
  // pointer.
  std::memcpy(&fn, &vtable[slot], sizeof fn);
  return fn;
}

TEST(Vst3Abi, CallsByRawSlotReachTheRightMethodWithTheRightArguments) {
  FakeStream stream;
  // The cast to IBStream* comes before the conversion to void*, after which the compiler can no
  // longer adjust the address to the right sub-object.
  void* as_stream = static_cast<IBStream*>(&stream);

  using ReadFn = tresult (*)(void*, void*, int32, int32*);
  int32 got = 0;
  char buffer[8];
  EXPECT_EQ(vtable_entry<ReadFn>(as_stream, 3)(as_stream, buffer, 8, &got), kResultOk);
  EXPECT_EQ(stream.last_read, 8);
  EXPECT_EQ(got, 4);

  using SeekFn = tresult (*)(void*, int64, int32, int64*);
  int64 pos = 0;
  // The position 2^40 doesn't fit in 32 bits, so a truncated or misplaced argument would change
  // last_seek or last_mode.
  EXPECT_EQ(vtable_entry<SeekFn>(as_stream, 5)(as_stream, int64{1} << 40, 2, &pos), kResultOk);
  EXPECT_EQ(stream.last_seek, int64{1} << 40);
  EXPECT_EQ(stream.last_mode, 2);

  // queryInterface through slot 0 hands out the second sub-object, whose own
  // slot 3 is getStreamSize.
  using QueryFn = tresult (*)(void*, const char*, void**);
  void* sizeable = nullptr;
  // ASSERT and not EXPECT, because the calls below go through sizeable and would dereference null
  // if the query had failed.
  ASSERT_EQ(vtable_entry<QueryFn>(as_stream, 0)(as_stream, ISizeableStream::kIid, &sizeable),
            kResultOk);
  EXPECT_EQ(sizeable, static_cast<void*>(static_cast<ISizeableStream*>(&stream)));
  // The two sub-objects each hold a vtable pointer, so they can't share an address. Equal pointers
  // would mean the query returned the wrong one, and slot 3 would then be read instead of
  // getStreamSize.
  EXPECT_NE(sizeable, as_stream);
  EXPECT_EQ(stream.refs, 2u);
  using SizeFn = tresult (*)(void*, int64*);
  int64 size = 0;
  // The object argument must be sizeable and not as_stream: the entry in this second vtable
  // expects the address of its own sub-object and finds the whole FakeStream from there.
  EXPECT_EQ(vtable_entry<SizeFn>(sizeable, 3)(sizeable, &size), kResultOk);
  EXPECT_EQ(size, 4242);

  // Starts out non-null so that the null check afterwards proves queryInterface cleared it on
  // failure.
  void* none = &stream;
  EXPECT_EQ(stream.queryInterface(IComponent::kIid, &none), kNoInterface);
  EXPECT_EQ(none, nullptr);
}

}  // namespace
