// The CLAP host side on its own: loading modules and the errors the loader
// must report, the event queue's order and bounds, and the state streams.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "hosting/clap_events.h"
#include "hosting/clap_module.h"

namespace {

using Ovrin::hosting::ClapEventQueue;
using Ovrin::hosting::ClapMemoryStream;
using Ovrin::hosting::ClapModule;

// Turns the constructor's exception into text. A module that loads by mistake yields "loaded",
// which contains none of the expected phrases and so fails the caller. Other exception types pass
// through and fail the test too.
std::string load_error(const char* path) {
  try {
    ClapModule module(path);
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "loaded";
}

TEST(ClapModuleLoading, ReportsWhatFailed) {
  struct Case {
    const char* path;
    const char* says;
  };
  const Case cases[] = {
      {"/no/such/module.clap", "no such module file"},
      {FAKE_CLAP_INIT_FALSE_PATH, "init failed"},  // and no deinit (it would abort)
      {FAKE_CLAP_OLD_PATH, "incompatible version 0.9"},
      {FAKE_CLAP_NO_FACTORY_PATH, "no plug-in factory"},
      {FAKE_NO_ENTRY_PATH, "exports no clap_entry"},
  };
  for (const Case& c : cases) {
    const std::string error = load_error(c.path);
    // Looks for a part of the message, so the loader is free to add details such as the path.
    EXPECT_NE(error.find(c.says), std::string::npos) << c.path << ": " << error;
  }
}

// The instrument comes first in the list, so find_effect() without an id must choose by kind and
// not by position. With an id it returns that exact plug-in, even an instrument, as a pointer into
// plugins(). The prefix "fake" matches nothing.
TEST(ClapModuleLoading, ReadsEveryDescriptorAndFindsTheEffect) {
  ClapModule module(FAKE_CLAP_TWO_PATH);
  ASSERT_EQ(module.plugins().size(), 2u);
  EXPECT_EQ(module.plugins()[0].name, "Fake Instrument");
  ASSERT_NE(module.find_effect(), nullptr);
  EXPECT_EQ(module.find_effect()->id, "fake.effect");
  EXPECT_EQ(module.find_effect("fake.instrument"), &module.plugins()[0]);
  EXPECT_EQ(module.find_effect("fake"), nullptr);
  EXPECT_TRUE(ClapModule::is_clap_file("a/b.clap"));
  EXPECT_FALSE(ClapModule::is_clap_file("a/b.clap.so"));
}

clap::EventHeader header(std::uint32_t time, std::uint16_t type) {
  // The order is size, time, space, type, flags. The space of 0 is CLAP's core event space.
  return {sizeof(clap::EventHeader), time, 0, type, 0};
}

TEST(ClapEventQueue, KeepsTimeOrderAndRefusesWhatDoesNotFit) {
  // Room for four events and 1024 bytes, so in this part the event count is the limit that is
  // reached.
  ClapEventQueue queue(4, 1024);
  // Pushed out of order, with types numbered by arrival: the two events at time 5 must come out as
  // 1 and then 3.
  for (const auto& [time, type] : {std::pair{5u, 1}, {2u, 2}, {5u, 3}, {0u, 4}})
    ASSERT_TRUE(queue.push(header(time, static_cast<std::uint16_t>(type))));
  const clap::InputEvents* list = queue.input();
  ASSERT_EQ(list->size(list), 4u);
  // By time; events of one time in the order they came.
  const std::uint16_t order[] = {4, 2, 1, 3};
  for (std::uint32_t i = 0; i < 4; ++i) EXPECT_EQ(list->get(list, i)->type, order[i]);
  EXPECT_EQ(list->get(list, 4), nullptr);
  EXPECT_FALSE(queue.push(header(9, 5))) << "full";
  queue.clear();
  EXPECT_EQ(list->size(list), 0u);

  clap::EventHeader malformed = header(0, 1);
  // Smaller than the header itself. The queue has just been emptied, so lack of room cannot be the
  // reason for refusing it.
  malformed.size = 4;
  EXPECT_FALSE(queue.push(malformed));
  // Here bytes run out first: two 16-byte headers take 32 of 40, and a third would need 48.
  ClapEventQueue small(100, 40);
  const clap::OutputEvents* out = small.output();
  clap::EventHeader e = header(0, 1);
  EXPECT_TRUE(out->try_push(out, &e));
  EXPECT_TRUE(out->try_push(out, &e));
  EXPECT_FALSE(out->try_push(out, &e)) << "out of bytes";
  EXPECT_FALSE(out->try_push(out, nullptr));
}

TEST(ClapMemoryStream, ChunksEndsAndFailures) {
  // The second argument caps one call at 2 bytes, so five bytes arrive as 2, 2 and 1 although 8
  // are asked for. A reader has to loop until it gets 0.
  ClapMemoryStream in({1, 2, 3, 4, 5}, 2);
  std::uint8_t buffer[8] = {};
  const clap::IStream* r = in.input();
  EXPECT_EQ(r->read(r, buffer, 8), 2);
  EXPECT_EQ(r->read(r, buffer + 2, 8), 2);
  EXPECT_EQ(r->read(r, buffer + 4, 8), 1);
  EXPECT_EQ(r->read(r, buffer + 5, 8), 0) << "the end";
  EXPECT_EQ(buffer[4], 5);

  // The third argument is the number of bytes after which calls fail with -1. The 0 before it
  // means no cap per call.
  ClapMemoryStream failing({1, 2, 3, 4, 5}, 0, 3);
  EXPECT_EQ(failing.input()->read(failing.input(), buffer, 8), 3);
  EXPECT_EQ(failing.input()->read(failing.input(), buffer, 8), -1);

  ClapMemoryStream out({}, 0, 4);
  const clap::OStream* w = out.output();
  EXPECT_EQ(w->write(w, buffer, 3), 3);
  // Only one byte is left before the limit of 4, so the write is cut short first and fails on the
  // next call. The bytes already accepted stay in data().
  EXPECT_EQ(w->write(w, buffer, 3), 1);
  EXPECT_EQ(w->write(w, buffer, 3), -1);
  EXPECT_EQ(out.data().size(), 4u);
}

}  // namespace
