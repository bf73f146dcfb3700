// SPDX-License-Identifier: MIT
// The public header as the one statement of the interface: its status list, the text
// a host gets for each status, and the defaults a settings record starts from. Its
// records' offsets are checked where the header defines them.

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>

#include "codec/cutcodec.h"
#include "include/cutfilter.h"
#include "toolkit/host/io_tables.h"
#include "toolkit/host/status.h"

namespace {

struct Status {
  const char* name;
  int32_t value;
  const char* text;
};

#define SDK_TEST_STATUS(name, value, text) {#name, value, text},
const Status kStatuses[] = {CUTFILTER_STATUSES(SDK_TEST_STATUS, SDK_TEST_STATUS)};
#undef SDK_TEST_STATUS

TEST(Sdk, EveryStatusHasItsOwnValueAndText) {
  std::set<int32_t> values;
  std::set<std::string> texts{CUTFILTER_CALLBACK_STATUS_TEXT};
  for (const Status& s : kStatuses) {
    EXPECT_TRUE(values.insert(s.value).second) << s.name << " repeats a value";
    EXPECT_NE(*s.text, '\0') << s.name;
    EXPECT_TRUE(texts.insert(s.text).second) << s.name << " repeats a text";
    EXPECT_STREQ(cutfilterStatusText(s.value), s.text) << s.name;
    EXPECT_EQ(host::statusText(s.value), s.text) << s.name;
  }
}

// A value the module never returns came from the host's own callback or hook.
TEST(Sdk, AnyOtherValueIsTheHostCallbacks) {
  for (int32_t value : {0, 2, -2, -8, -312, INT32_MIN, INT32_MAX}) {
    EXPECT_STREQ(cutfilterStatusText(value), CUTFILTER_CALLBACK_STATUS_TEXT) << value;
    EXPECT_EQ(host::statusText(value), std::string(CUTFILTER_CALLBACK_STATUS_TEXT) + " (status " +
                                           std::to_string(value) + ")");
  }
}

// What a new context holds is the runtime's tests' to say; this is the host's side.
TEST(Sdk, TheHostLibrarysSettingsAreTheDefaults) {
  const CutInt32 published[9] = CUT_DEFAULT_SETTINGS;
  const ThreadContext made = host::makeSettings(host::kernelFiles());
  for (uint32_t i = 0; i < 9; ++i) EXPECT_EQ(made.settings[i], published[i]) << "word " << i;
}

TEST(Sdk, TheWidestRowIsTheCodecs) {
  EXPECT_EQ(static_cast<uint32_t>(CUT_ANY_CONTENT_WIDTH), CUTCODEC_ANY_CONTENT_WIDTH);
}

}  // namespace
