// SPDX-License-Identifier: MIT
// libpng reports errors by longjmp. Each function that sets the jump buffer holds no
// C++ object that a jump would skip, and none runs inside another's: a row's writer
// sets its own before it writes.

#include "tools/cutconv/png_io.h"

#include <cerrno>
#include <csetjmp>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>

#include "tools/cutconv/system.h"

namespace cutconv {

namespace {

// Given to libpng in place of its default handler, which would print warnings on standard error.
void warnNothing(png_structp, png_const_charp) {}

}  // namespace

// libpng's error function for a reader or a writer: keep the message, jump back.
template <typename Side>
void failWith(png_structp png, png_const_charp message) {
  // The message is kept in the object because the jump leaves this frame. The function that set
  // the jump buffer then builds its error text from it. libpng requires that an error function
  // does not return.
  static_cast<Side*>(png_get_error_ptr(png))->message_ = message;
  png_longjmp(png, 1);
}

PngReader::~PngReader() {
  // This frees the info structure too, so a reader whose open failed halfway is released the same
  // way.
  if (png_ != nullptr) png_destroy_read_struct(&png_, &info_, nullptr);
  if (file_ != nullptr && file_ != stdin) std::fclose(file_);
}

void PngReader::readData(png_structp png, png_bytep data, size_t length) {
  auto* me = static_cast<PngReader*>(png_get_io_ptr(png));
  // libpng expects exactly length bytes, so a short read is an error, and png_error does not come
  // back here.
  if (std::fread(data, 1, length, me->file_) == length) return;
  if (std::ferror(me->file_)) {
    png_error(png, std::strerror(errno));
  }
  // The flag is set at the end of open and cleared in finish, so it tells a cut among the rows
  // from one in the chunks before or after them.
  png_error(png, me->inImageData_ ? "image data ends early" : "file ends early");
}

bool PngReader::open(const std::string& path, std::string& error) {
  if (path == "-") sys::standardInput();  // in binary mode
  std::FILE* file = path == "-" ? stdin : sys::openStream(path, "rb");
  if (file == nullptr) {
    error = std::string("cannot open (") + std::strerror(errno) + ")";
    return false;
  }
  return open(file, error);
}

bool PngReader::open(std::FILE* file, std::string& error) {
  // Stored before any check, so the reader owns the file from here on and the destructor closes it
  // when the signature is wrong too.
  file_ = file;
  uint8_t signature[8];
  if (std::fread(signature, 1, 8, file_) != 8 || png_sig_cmp(signature, 0, 8) != 0) {
    error = "not a PNG file";
    return false;
  }
  png_ = png_create_read_struct(PNG_LIBPNG_VER_STRING, this, failWith<PngReader>, warnNothing);
  info_ = png_ != nullptr ? png_create_info_struct(png_) : nullptr;
  if (info_ == nullptr) {
    error = "out of memory";
    return false;
  }
  // Errors in the libpng calls below land here, but only while open is running. passRow and finish
  // therefore set the jump buffer again for themselves.
  if (setjmp(png_jmpbuf(png_))) {
    error = "damaged PNG (" + message_ + ")";
    return false;
  }
  png_set_read_fn(png_, this, readData);
  // The eight signature bytes are already consumed, and libpng must not look for them again.
  png_set_sig_bytes(png_, 8);
  // Only IHDR, PLTE, tRNS, IDAT and IEND are read. Every other chunk, text and colour
  // profiles included, is skipped unread, so that nothing but the image data is ever
  // inflated: the fewer of libpng's paths a stranger's file reaches, the better.
  png_set_keep_unknown_chunks(png_, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
  // Large images are the format's limit to report, not libpng's.
  png_set_user_limits(png_, 0x7fffffff, 0x7fffffff);
  png_read_info(png_, info_);
  width = png_get_image_width(png_, info_);
  height = png_get_image_height(png_, info_);
  int colorType = png_get_color_type(png_, info_), depth = png_get_bit_depth(png_, info_);
  hadTransparency = (colorType & PNG_COLOR_MASK_ALPHA) || png_get_valid(png_, info_, PNG_INFO_tRNS);
  if (width > 65535 || height > 65535) {
    error = "too large for CUT: " + std::to_string(width) + " x " + std::to_string(height) +
            " (at most 65535 x 65535)";
    return false;
  }
  wide_ = depth == 16;
  const bool trns = png_get_valid(png_, info_, PNG_INFO_tRNS) != 0;
  if (colorType == PNG_COLOR_TYPE_PALETTE) {
    indexed = true;
    // Packing gives each index its own byte and leaves its value alone, as a palette index must
    // not be scaled.
    if (depth < 8) png_set_packing(png_);
    png_colorp entries = nullptr;
    int count = 0;
    png_get_PLTE(png_, info_, &entries, &count);
    png_bytep alpha = nullptr;
    int alphas = 0;
    if (trns) png_get_tRNS(png_, info_, &alpha, &alphas, nullptr);
    // Transparent entries are composited once, so the rows stay indices.
    for (int i = 0; i < count; ++i) {
      // tRNS may list fewer entries than the palette has, and those past its end are opaque.
      uint32_t a = i < alphas ? alpha[i] : 255;
      // Adding 127 before dividing by 255 rounds to the nearest value. Red 200 with alpha 128 over
      // 255 is (25600 + 32385 + 127) / 255, which gives 227.
      auto over = [&](uint8_t c, uint8_t b) {
        return static_cast<uint8_t>((c * a + b * (255 - a) + 127) / 255);
      };
      palette.insert(palette.end(),
                     {over(entries[i].red, background[0]), over(entries[i].green, background[1]),
                      over(entries[i].blue, background[2])});
    }
  } else if (!(colorType & PNG_COLOR_MASK_COLOR) && !(colorType & PNG_COLOR_MASK_ALPHA) && !trns) {
    // Grey becomes indices with a grey palette.
    indexed = true;
    // Unlike packing, this scales the samples to the full range: a 4-bit 15 becomes 255, which
    // matches its place in the ramp below. A 16-bit grey is narrowed later, in convert.
    if (depth < 8) png_set_expand_gray_1_2_4_to_8(png_);
    for (int i = 0; i < 256; ++i) {
      auto v = static_cast<uint8_t>(i);
      palette.insert(palette.end(), {v, v, v});
    }
  } else {
    // Everything else becomes RGB, with alpha to composite when there is any.
    if (depth < 8) png_set_expand_gray_1_2_4_to_8(png_);
    if (trns) png_set_tRNS_to_alpha(png_);
    if (!(colorType & PNG_COLOR_MASK_COLOR)) png_set_gray_to_rgb(png_);
    // Four channels are what makes convert composite each pixel. Its output has three bytes a
    // pixel either way.
    channels_ = (colorType & PNG_COLOR_MASK_ALPHA) || trns ? 4 : 3;
  }
  // libpng returns the number of passes, 7 for an interlaced picture and 1 otherwise. It must be
  // asked before the info is updated below.
  interlaced = png_set_interlace_handling(png_) > 1;
  // Only after this call does the info describe the rows as transformed, so the row size is read
  // after it.
  png_read_update_info(png_, info_);
  rawBytes_ = png_get_rowbytes(png_, info_);
  // convert finds its samples by this formula, so the row must have exactly that size. Ten pixels
  // of 16-bit RGBA are 10 * 4 * 2 = 80 bytes.
  if (rawBytes_ != static_cast<size_t>(width) * channels_ * (wide_ ? 2 : 1)) {
    error = "unsupported PNG layout";
    return false;
  }
  raw_.resize(rawBytes_);
  inImageData_ = true;
  return true;
}

bool PngReader::passRow(uint8_t* row) {
  // A jump lands in this small frame, so the vectors and the try block of readImage are never
  // jumped over. On false, message_ holds the reason.
  if (setjmp(png_jmpbuf(png_))) return false;
  png_read_row(png_, row, nullptr);
  return true;
}

void PngReader::convert(const uint8_t* raw, uint8_t* row) const {
  const size_t samples = static_cast<size_t>(width) * channels_;
  // 16-bit samples round to the nearest 8-bit value.
  auto sample = [&](size_t i) -> uint32_t {
    // PNG stores the high byte first. 0x8000 gives (32768 * 255 + 32767) / 65535 = 128, and even
    // the largest sample stays well within 32 bits.
    return wide_ ? ((raw[2 * i] << 8 | raw[2 * i + 1]) * 255u + 32767u) / 65535u : raw[i];
  };
  if (channels_ != 4) {
    for (size_t i = 0; i < samples; ++i) row[i] = static_cast<uint8_t>(sample(i));
    return;
  }
  for (size_t x = 0; x < width; ++x) {
    // Alpha 255 leaves the colour as it is, and alpha 0 leaves only the background.
    const uint32_t a = sample(4 * x + 3);
    for (size_t c = 0; c < 3; ++c) {
      row[3 * x + c] =
          static_cast<uint8_t>((sample(4 * x + c) * a + background[c] * (255 - a) + 127) / 255);
    }
  }
}

// Each call takes the next row from libpng and makes no further passes, so the rows are final only
// for a picture that is not interlaced.
bool PngReader::readRow(uint8_t* row, std::string& error) {
  if (!passRow(raw_.data())) {
    error = "damaged PNG (" + message_ + ")";
    return false;
  }
  convert(raw_.data(), row);
  return true;
}

bool PngReader::readImage(std::vector<uint8_t>& pixels, std::string& error) {
  const size_t rowSize = rowBytes();
  // Interlaced rows are built up over seven passes and need every raw row kept; others
  // are converted as they come.
  const size_t keptSize = interlaced ? rawBytes_ : rowSize;
  // Computed in 64 bits, since the product can exceed a 32-bit size_t.
  const uint64_t total = static_cast<uint64_t>(keptSize) * height;
  std::vector<uint8_t> kept;
  std::vector<uint8_t>& grown = interlaced ? kept : pixels;
  pixels.clear();
  auto outOfMemory = [&] {
    error = "out of memory (the picture needs " + std::to_string(total >> 20) + " MiB)";
    return false;
  };
  try {
    int passes = interlaced ? 7 : 1;
    for (int pass = 0; pass < passes; ++pass) {
      for (uint32_t y = 0; y < height; ++y) {
        uint64_t end = (static_cast<uint64_t>(y) + 1) * keptSize;
        // The buffer grows as rows arrive, so a header that promises a huge picture costs little
        // memory if the data soon ends. For five rows of 1000 bytes the sizes asked for are 1000,
        // 2000, 4000 and 5000. After the first pass nothing grows.
        if (grown.size() < end) {
          if (end > grown.max_size()) throw std::length_error("picture");
          if (grown.capacity() < end) {
            grown.reserve(static_cast<size_t>(std::min<uint64_t>(
                std::max<uint64_t>(end, 2 * static_cast<uint64_t>(grown.capacity())),
                std::min<uint64_t>(total, grown.max_size()))));
          }
          grown.resize(static_cast<size_t>(end));
        }
        // Taken after the resize, which may move the buffer. An interlaced row is read into its
        // kept place because each pass adds pixels to those of the passes before.
        uint8_t* target =
            interlaced ? kept.data() + static_cast<size_t>(y) * keptSize : raw_.data();
        if (!passRow(target)) {
          error = "damaged PNG (" + message_ + ")";
          return false;
        }
        if (!interlaced) convert(raw_.data(), pixels.data() + static_cast<size_t>(y) * rowSize);
      }
    }
    if (interlaced) {
      // Conversion waits until the last pass, as only then is each row complete. The raw and the
      // converted picture are both in memory at this point.
      pixels.resize(static_cast<size_t>(rowSize) * height);
      for (uint32_t y = 0; y < height; ++y) {
        convert(kept.data() + static_cast<size_t>(y) * keptSize,
                pixels.data() + static_cast<size_t>(y) * rowSize);
      }
    }
  } catch (const std::bad_alloc&) {
    return outOfMemory();
  } catch (const std::length_error&) {  // more than a vector can hold
    return outOfMemory();
  }
  return true;
}

bool PngReader::finish(std::string& error) {
  if (setjmp(png_jmpbuf(png_))) {
    error = "damaged PNG (" + message_ + ")";
    return false;
  }
  // The rows are done, so a cut from here on is reported as the file ending early.
  inImageData_ = false;
  // Reads on through IEND, so damage after the last row still fails the picture.
  png_read_end(png_, nullptr);
  return true;
}

// Expects a reader whose open succeeded. The closing chunks are read only when the rows came
// through whole.
bool readRest(PngReader& reader, PngPicture& picture, std::string& error) {
  picture.width = reader.width;
  picture.height = reader.height;
  picture.indexed = reader.indexed;
  picture.palette = reader.palette;
  picture.hadTransparency = reader.hadTransparency;
  return reader.readImage(picture.pixels, error) && reader.finish(error);
}

PngWriter::~PngWriter() {
  if (png_ != nullptr) png_destroy_write_struct(&png_, &info_);
}

void PngWriter::writeData(png_structp png, png_bytep data, size_t length) {
  auto* me = static_cast<PngWriter*>(png_get_io_ptr(png));
  // The jump goes to whichever of start, writeRow or end is running, and that one reports
  // reason().
  if (!me->output_.write(data, length)) png_error(png, "write failed");
}

// A failed write is the disk's reason; anything else is libpng's.
std::string PngWriter::reason() {
  // The output is asked first because message_ would then say only "write failed".
  return output_.failed() ? output_.error() : "cannot write PNG (" + message_ + ")";
}

bool PngWriter::begin(uint32_t width, uint32_t height, const std::array<uint8_t, 1024>& palette,
                      std::string& error) {
  png_color entries[256];
  // The palette has blue first, so red is byte 2 of each entry. The local array need only last
  // through start, which writes the palette out before it returns.
  for (int i = 0; i < 256; ++i) {
    entries[i].red = palette[4 * i + 2];
    entries[i].green = palette[4 * i + 1];
    entries[i].blue = palette[4 * i + 0];
  }
  return start(width, height, entries, error);
}

bool PngWriter::beginRgb(uint32_t width, uint32_t height, std::string& error) {
  return start(width, height, nullptr, error);
}

bool PngWriter::start(uint32_t width, uint32_t height, const png_color* palette,
                      std::string& error) {
  png_ = png_create_write_struct(PNG_LIBPNG_VER_STRING, this, failWith<PngWriter>, warnNothing);
  info_ = png_ != nullptr ? png_create_info_struct(png_) : nullptr;
  if (info_ == nullptr) {
    error = "out of memory";
    return false;
  }
  if (setjmp(png_jmpbuf(png_))) {
    error = reason();
    return false;
  }
  png_set_write_fn(png_, this, writeData, flushData);
  png_set_compression_level(png_, level_);
  // The header fixes the colour type and so must be set before the palette. A null palette means
  // RGB, three bytes a pixel in writeRow instead of one index.
  png_set_IHDR(png_, info_, width, height, 8,
               palette != nullptr ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (palette != nullptr) png_set_PLTE(png_, info_, palette, 256);
  png_write_info(png_, info_);
  return true;
}

// Call it once for each row, from the top down, after begin or beginRgb has succeeded.
bool PngWriter::writeRow(const uint8_t* row, std::string& error) {
  if (setjmp(png_jmpbuf(png_))) {
    error = reason();
    return false;
  }
  png_write_row(png_, row);
  return true;
}

// Must follow the last row, since libpng treats an end without image data as an error.
bool PngWriter::end(std::string& error) {
  if (setjmp(png_jmpbuf(png_))) {
    error = reason();
    return false;
  }
  png_write_end(png_, nullptr);
  return true;
}

}  // namespace cutconv
