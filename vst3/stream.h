// Byte streams the host hands over for saving and loading state.
#pragma once

#include "vst3/base.h"

namespace vst3 {

// Borrowed for the duration of the call that passes it; called on the thread of
// that call (state calls come from the UI thread).
class IBStream : public FUnknown {
 public:
  enum IStreamSeekMode : int32 {
    kIBSeekSet = 0,
    kIBSeekCur = 1,
    kIBSeekEnd = 2,
  };

  // A read past the end normally succeeds with a smaller count (possibly 0):
  // check *numBytesRead rather than the result. The count pointers may be null.
  virtual tresult VST3_CALL read(void* buffer, int32 numBytes, int32* numBytesRead) = 0;
  virtual tresult VST3_CALL write(void* buffer, int32 numBytes, int32* numBytesWritten) = 0;
  virtual tresult VST3_CALL seek(int64 pos, int32 mode, int64* result) = 0;
  virtual tresult VST3_CALL tell(int64* pos) = 0;

  static constexpr Uid kIid = make_uid(0xC3BF6EA2, 0x30994752, 0x9B6BF990, 0x1EE33E9B);

 protected:
  ~IBStream() = default;
};

// Optional, obtained by queryInterface on an IBStream; many host streams lack it.
class ISizeableStream : public FUnknown {
 public:
  virtual tresult VST3_CALL getStreamSize(int64& size) = 0;
  virtual tresult VST3_CALL setStreamSize(int64 size) = 0;

  static constexpr Uid kIid = make_uid(0x04F9549E, 0xE02F4E6E, 0x87E86A87, 0x47F4E17F);

 protected:
  ~ISizeableStream() = default;
};

}  // namespace vst3
