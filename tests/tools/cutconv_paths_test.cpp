// SPDX-License-Identifier: MIT
// cutconv's names for its temporaries: beside the target, within one name's 255 bytes,
// and cut where a character starts, so the name stays UTF-8 (and, on Windows, a name).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/cutconv/paths.h"

namespace {

std::string nameOf(const std::string& path) { return path.substr(path.find_last_of("/\\") + 1); }

TEST(TemporarySibling, KeepsWhatFitsOfTheNameAndCutsBetweenCharacters) {
  const std::string prefix = nameOf(cutconv::temporarySibling("x"));
  ASSERT_EQ(prefix.rfind(".cutconv-", 0), 0u);
  const size_t room = 255 - (prefix.size() - 1);  // what is left for the target's name
  const std::string e = "\xc3\xa9", euro = "\xe2\x82\xac";
  struct Case {
    std::string name;
    std::string kept;  // the end of the temporary's name
  };
  for (const Case& c : std::vector<Case>{
           {"short.png", "short.png"},
           {std::string(300, 'a'), std::string(room, 'a')},
           // A two-byte character whose second byte would be the first one dropped.
           {std::string(room - 1, 'a') + e + "tail", std::string(room - 1, 'a')},
           // One whose first byte is the last that fits.
           {std::string(room - 1, 'a') + e + e, std::string(room - 1, 'a')},
           // One that ends exactly where the room does, then one that does not fit.
           {std::string(room - 2, 'a') + e + euro, std::string(room - 2, 'a') + e},
           {std::string(room - 2, 'a') + euro, std::string(room - 2, 'a')},
       }) {
    const std::string temporary = cutconv::temporarySibling("dir/" + c.name);
    EXPECT_EQ(temporary.rfind("dir/.cutconv-", 0), 0u) << temporary;
    const std::string name = nameOf(temporary);
    EXPECT_LE(name.size(), 255u);
    // ".cutconv-PID-SERIAL-", then what is kept of the target's name.
    const size_t start = name.find('-', name.find('-', 9) + 1) + 1;
    EXPECT_EQ(name.substr(start), c.kept) << c.name.size();
  }
}

}  // namespace
