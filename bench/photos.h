// SPDX-License-Identifier: MIT
#pragma once

// The photographs of the shared folder as people store them as CUT files: quantised to
// 256 colours with dithering by cutconv's own quantiser, at start-up. Their packets
// are what real pictures cost the codec.

#include <string>
#include <vector>

#include "bench/pictures.h"

namespace bench {

struct Photo {
  std::string name;  // the file's name without its extension
  Picture picture;
};

// Every photograph that can be read; says on stderr when there are none.
std::vector<Photo> photoPictures();

}  // namespace bench
