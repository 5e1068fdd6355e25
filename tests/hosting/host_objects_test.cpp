// Semantics of the host objects that a module's code depends on: stream
// positions and short reads, parameter queue capacity and order, messages,
// the recorded component-handler calls.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "hosting/host_objects.h"

// Defined with the counting replacement of operator new (alloc_counter.cpp).
#include "AllocationCounter.h"

namespace {

using namespace Ovrin::hosting;
using namespace vst3;

// ---- MemoryStream ----

TEST(MemoryStream, SeekTellAndShortReads) {
  // Six bytes, so the end is at position 6. The steps below run in order on this one stream, and
  // each starts where the one before left the position.
  auto stream =
      make_host_object<MemoryStream>(std::vector<std::uint8_t>{'a', 'b', 'c', 'd', 'e', 'f'});
  enum Op { kRead, kSeekSet, kSeekCur, kSeekEnd };
  struct Step {
    Op op;
    int64 arg;
    tresult result;
    int64 position_after;
    std::string read;  // bytes delivered by a read
  };
  // Traced: reading 2 from 0 gives ab, skipping 1 passes over c, so the next 2 are de and the
  // position is 5; only f is left for the read of 10. Seeking -2 from the end gives 6 - 2 = 4, and
  // -5 from there would be -1, so it is refused. The last two steps leave the position at 9, which
  // the write after the loop relies on.
  const Step steps[] = {
      {kRead, 2, kResultOk, 2, "ab"},
      {kSeekCur, 1, kResultOk, 3, ""},
      {kRead, 2, kResultOk, 5, "de"},
      {kRead, 10, kResultOk, 6, "f"},  // short read at the end is a success
      {kRead, 4, kResultOk, 6, ""},    // and so is a read with nothing left
      {kSeekEnd, -2, kResultOk, 4, ""},
      {kSeekSet, -1, kInvalidArgument, 4, ""},  // refused, position kept
      {kSeekCur, -5, kInvalidArgument, 4, ""},
      {kSeekSet, 9, kResultOk, 9, ""},  // past the end is allowed
      {kRead, 1, kResultOk, 9, ""},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(testing::Message() << "op " << s.op << " arg " << s.arg);
    char buffer[16] = {};
    // Start values that differ from every expected outcome, so an output the stream forgets to set
    // shows up as a mismatch, even for a read that delivers 0 bytes.
    int32 got = -1;
    int64 seek_result = -1;
    tresult r = kInternalError;
    switch (s.op) {
      case kRead:
        r = stream->read(buffer, static_cast<int32>(s.arg), &got);
        break;
      case kSeekSet:
        r = stream->seek(s.arg, IBStream::kIBSeekSet, &seek_result);
        break;
      case kSeekCur:
        r = stream->seek(s.arg, IBStream::kIBSeekCur, &seek_result);
        break;
      case kSeekEnd:
        r = stream->seek(s.arg, IBStream::kIBSeekEnd, &seek_result);
        break;
    }
    EXPECT_EQ(r, s.result);
    int64 pos = -1;
    ASSERT_EQ(stream->tell(&pos), kResultOk);
    EXPECT_EQ(pos, s.position_after);
    if (s.op == kRead) {
      EXPECT_EQ(got, static_cast<int32>(s.read.size()));
      EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(got)), s.read);
    } else if (r == kResultOk) {
      // The position reported by the call is compared only after a successful seek; a refused one
      // is judged by its result and by tell().
      EXPECT_EQ(seek_result, s.position_after);
    }
  }

  // A write past the end fills the gap with zeros.
  char x = 'x';
  int32 written = 0;
  // The position is still 9: bytes 0 to 5 stay, 6 to 8 become zeros and x lands at 9, ten bytes in
  // all.
  ASSERT_EQ(stream->write(&x, 1, &written), kResultOk);
  EXPECT_EQ(written, 1);
  EXPECT_EQ(stream->data(),
            (std::vector<std::uint8_t>{'a', 'b', 'c', 'd', 'e', 'f', 0, 0, 0, 'x'}));
}

TEST(MemoryStream, MisbehaviourOptions) {
  const std::vector<std::uint8_t> bytes(10, 7);
  char buffer[10];
  int32 got = -1;

  StreamOptions trickle;
  // At most 3 bytes per call, so the 10 bytes arrive as 3 + 3 + 3 + 1, and a successful read of 0
  // then ends the loop.
  trickle.max_read = 3;
  auto slow = make_host_object<MemoryStream>(bytes, trickle);
  std::vector<int32> chunks;
  do {
    // A failed read must leave the test at once: got could otherwise stay above 0 and the loop
    // would not end.
    ASSERT_EQ(slow->read(buffer, 10, &got), kResultOk);
    chunks.push_back(got);
  } while (got > 0);
  EXPECT_EQ(chunks, (std::vector<int32>{3, 3, 3, 1, 0}));

  StreamOptions broken;
  broken.fail_reads = true;
  broken.fail_writes = true;
  auto failing = make_host_object<MemoryStream>(bytes, broken);
  // The exact error code is left open, but both calls must report 0 bytes and the data must be
  // unchanged.
  EXPECT_NE(failing->read(buffer, 4, &got), kResultOk);
  EXPECT_EQ(got, 0);
  EXPECT_NE(failing->write(buffer, 4, &got), kResultOk);
  EXPECT_EQ(got, 0);
  EXPECT_EQ(failing->data(), bytes);

  // Sizeable by default, through a second sub-object of the same stream.
  auto sizeable = query<ISizeableStream>(slow.get());
  ASSERT_TRUE(sizeable);
  EXPECT_NE(static_cast<void*>(sizeable.get()), static_cast<void*>(slow.get()));
  int64 size = 0;
  // The size is that of the whole data, although slow has been read to its end by now.
  EXPECT_EQ(sizeable->getStreamSize(size), kResultOk);
  EXPECT_EQ(size, 10);
  // Shrinking cuts the data itself, from 10 bytes to 4.
  EXPECT_EQ(sizeable->setStreamSize(4), kResultOk);
  EXPECT_EQ(slow->data().size(), 4u);
  EXPECT_TRUE(query<IBStream>(sizeable.get()));  // and back

  StreamOptions plain;
  plain.sizeable = false;
  auto unsized = make_host_object<MemoryStream>(bytes, plain);
  EXPECT_FALSE(query<ISizeableStream>(unsized.get()));
}

// ---- ParameterChanges ----

TEST(ParameterChanges, CapacityOrderAndReuseWithoutAllocation) {
  // Room for 2 queues of 3 points each; both limits are reached below.
  auto changes = make_host_object<ParameterChanges>(2, 3);
  int32 index = -1;

  IParamValueQueue* a = changes->addParameterData(10, index);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(index, 0);
  EXPECT_EQ(changes->addParameterData(10, index), a);  // same id, same queue
  IParamValueQueue* b = changes->addParameterData(20, index);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(index, 1);
  EXPECT_EQ(changes->addParameterData(30, index), nullptr);  // all queues taken
  // The refused call overwrites the 1 left by the call before, so a stale index cannot be taken
  // for a queue.
  EXPECT_EQ(index, -1);
  EXPECT_EQ(changes->getParameterCount(), 2);
  EXPECT_EQ(changes->getParameterData(1), b);
  EXPECT_EQ(changes->getParameterData(2), nullptr);

  // Points stay in offset order; a second point at one offset replaces it;
  // a full queue refuses.
  struct Add {
    int32 offset;
    double value;
    tresult result;
    int32 index;
  };
  // Offsets held after each step: 100; 10 and 100; the same two, with 0.6 at 100; 10, 50 and 100,
  // now full; 70 is refused; 10 gets 0.2, which needs no free place. The index is the place in
  // offset order, so 10 gets 0 although it was added after 100.
  const Add adds[] = {
      {100, 0.5, kResultOk, 0}, {10, 0.1, kResultOk, 0},     {100, 0.6, kResultOk, 1},
      {50, 0.3, kResultOk, 1},  {70, 0.4, kResultFalse, -1}, {10, 0.2, kResultOk, 0},
  };
  for (const Add& add : adds) {
    int32 at = -1;
    EXPECT_EQ(a->addPoint(add.offset, add.value, at), add.result) << add.offset;
    if (add.result == kResultOk) {
      EXPECT_EQ(at, add.index) << add.offset;
    }
  }
  const std::pair<int32, double> expected[] = {{10, 0.2}, {50, 0.3}, {100, 0.6}};
  ASSERT_EQ(a->getPointCount(), 3);
  for (int32 i = 0; i < 3; ++i) {
    int32 offset = -1;
    double value = -1;
    ASSERT_EQ(a->getPoint(i, offset, value), kResultOk);
    EXPECT_EQ(offset, expected[i].first);
    EXPECT_EQ(value, expected[i].second);
  }
  int32 offset = 0;
  double value = 0;
  EXPECT_EQ(a->getPoint(3, offset, value), kInvalidArgument);

  // Per block: clear and refill, with no allocation at all.
  const long before = allocation_count();
  for (int block = 0; block < 100; ++block) {
    // Clearing has to free the queues as well as empty them: id 20 is added first each time and
    // takes queue 0, which id 10 held before the loop.
    changes->clear();
    EXPECT_TRUE(changes->add(20, 0, 0.25));
    EXPECT_TRUE(changes->add(20, 5, 0.5));
    EXPECT_TRUE(changes->add(10, 1, 1.0));
  }
  EXPECT_EQ(allocation_count(), before);
  IParamValueQueue* reused = changes->getParameterData(0);
  EXPECT_EQ(reused->getParameterId(), 20u);
  EXPECT_EQ(reused->getPointCount(), 2);  // earlier points are gone
}

// ---- HostApplication, Message, AttributeList ----

TEST(HostApplication, NameAndMessages) {
  auto app = make_host_object<HostApplication>();
  String128 name{};
  ASSERT_EQ(app->getName(name), kResultOk);
  EXPECT_EQ(to_utf8(name), "Ovrin Host");

  void* raw = nullptr;
  Uid iid = IMessage::kIid;
  // The interface id serves as the class id too: the host makes its objects by the interface they
  // offer.
  ASSERT_EQ(app->createInstance(iid.bytes, iid.bytes, &raw), kResultOk);
  // The call hands over a reference; adopting it without adding another lets the pointer's release
  // free the message.
  auto message = ComPtr<IMessage>::adopt(static_cast<IMessage*>(raw));
  message->setMessageID("meter");
  EXPECT_STREQ(message->getMessageID(), "meter");

  IAttributeList* attrs = message->getAttributes();
  ASSERT_NE(attrs, nullptr);
  int64 i = 0;
  EXPECT_EQ(attrs->setInt("n", -5), kResultOk);
  EXPECT_EQ(attrs->getInt("n", i), kResultOk);
  EXPECT_EQ(i, -5);
  double d = 0;
  EXPECT_NE(attrs->getFloat("n", d), kResultOk);  // the key holds an integer

  EXPECT_EQ(attrs->setString("s", u"level"), kResultOk);
  // Three characters are 6 bytes: l, e and the terminator. If the 6 were taken as characters, all
  // of "level" with its terminator would be written past the array.
  TChar small[3];
  EXPECT_EQ(attrs->getString("s", small, sizeof small), kResultOk);  // size in bytes
  EXPECT_EQ(std::u16string(small), u"le");

  const unsigned char blob[] = {1, 2, 3};
  EXPECT_EQ(attrs->setBinary("b", blob, 3), kResultOk);
  const void* data = nullptr;
  uint32 size = 0;
  EXPECT_EQ(attrs->getBinary("b", data, size), kResultOk);
  // Stops the test on a wrong size, as the comparison below reads 3 bytes from the returned
  // pointer.
  ASSERT_EQ(size, 3u);
  EXPECT_EQ(std::memcmp(data, blob, 3), 0);

  iid = IAttributeList::kIid;
  ASSERT_EQ(app->createInstance(iid.bytes, iid.bytes, &raw), kResultOk);
  // The temporary takes over the new list and releases it at the end of this statement.
  ComPtr<IAttributeList>::adopt(static_cast<IAttributeList*>(raw));

  // Non-null beforehand, so the null check below proves that the refused call cleared it.
  raw = &raw;
  iid = IBStream::kIid;
  EXPECT_EQ(app->createInstance(iid.bytes, iid.bytes, &raw), kNoInterface);
  EXPECT_EQ(raw, nullptr);
}

// ---- ComponentHandler ----

TEST(ComponentHandler, OffersContextMenusOnlyWhenAskedAndRecordsFromAnyThread) {
  auto with_menus = make_host_object<ComponentHandler>(true);
  auto without = make_host_object<ComponentHandler>(false);
  auto menus = query<IComponentHandler3>(with_menus.get());
  ASSERT_TRUE(menus);
  EXPECT_TRUE(query<IComponentHandler2>(menus.get()));
  EXPECT_FALSE(query<IComponentHandler3>(without.get()));
  const ParamID id = 3;
  // No menu comes back, yet the call is recorded, as the first one in the list checked below.
  EXPECT_EQ(menus->createContextMenu(nullptr, &id), nullptr);

  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // The thread number is captured by value because the loop goes on changing it; the handler by
    // reference, which holds as the threads are joined before it goes.
    threads.emplace_back([&with_menus, t] {
      for (int k = 0; k < 250; ++k) with_menus->performEdit(static_cast<ParamID>(t), 0.5);
    });
  }
  for (auto& t : threads) t.join();
  // Read after the joins: 1 menu call + 4 * 250 edits = 1001, so a record lost between threads
  // would show. Which thread finishes last is open, hence only the kind of the last call is
  // checked.
  const auto calls = with_menus->calls();
  ASSERT_EQ(calls.size(), 1001u);
  EXPECT_EQ(calls.front().kind, ComponentHandler::Kind::kCreateContextMenu);
  EXPECT_EQ(calls.front().id, 3u);
  EXPECT_EQ(calls.back().kind, ComponentHandler::Kind::kPerformEdit);
}

}  // namespace
