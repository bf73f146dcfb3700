// SPDX-License-Identifier: MIT
#include "bench/photos.h"

#include <cstdio>
#include <filesystem>

#include "bench/photo_files.h"
#include "tools/cutconv/indexed_image.h"
#include "tools/cutconv/png_io.h"

namespace bench {

// Turns the listed PNG files into palette pictures, each read, quantised and repacked into the
// benchmarks' own layout. A file that fails at any step is reported and skipped, so one bad
// photograph does not stop the others.
std::vector<Photo> photoPictures() {
  std::vector<Photo> photos;
  const std::vector<std::filesystem::path> files =
      photoFiles("measuring the generated pictures only");
  for (const auto& file : files) {
    // As cutconv's encode reads and quantises a photograph.
    cutconv::PngReader reader;
    cutconv::PngPicture png;
    cutconv::IndexedImage image;
    cutconv::Conversion how;
    std::string reason;
    // The steps run in this order and stop at the first failure, which leaves its explanation in
    // reason.
    if (!reader.open(file.string(), reason) || !cutconv::readRest(reader, png, reason) ||
        !cutconv::toIndexed(png, true, image, how, reason)) {
      std::fprintf(stderr, "%s: %s\n", file.string().c_str(), reason.c_str());
      continue;
    }
    Photo photo;
    photo.name = file.stem().string();
    photo.picture.width = image.width;
    photo.picture.height = image.height;
    photo.picture.pixels = std::move(image.pixels);
    // The quantiser's palette has four bytes an entry, blue first; Picture wants three, red first.
    // Entry 1 takes its red from byte 6 and stores it at byte 3.
    for (int i = 0; i < 256; ++i) {
      photo.picture.palette[3 * i + 0] = image.palette[4 * i + 2];
      photo.picture.palette[3 * i + 1] = image.palette[4 * i + 1];
      photo.picture.palette[3 * i + 2] = image.palette[4 * i + 0];
    }
    photos.push_back(std::move(photo));
  }
  // An empty folder was already reported by photoFiles.
  if (photos.empty() && !files.empty()) {
    std::fprintf(stderr, "no photograph could be read: measuring the generated pictures only\n");
  }
  return photos;
}

}  // namespace bench
