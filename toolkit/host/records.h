#pragma once

// The host's side of the request records: byte arrays with the fields at the offsets
// the module's interface fixes, so unaligned fields are honoured as a host lays them.

#include <cstdint>
#include <cstring>
#include <vector>

namespace host {

// What the exports return, and what the host's own callbacks answer.
enum Status : int32_t {
  kSuccess = 1,
  kErrorNoMemory = -1,
  kErrorBadRow = -7,
  kErrorFileFormat = -9,
  kErrorFileOpen = -14,
  kErrorBitsPerPixel = -27,
};

// InfoRequest and FileInfo.
constexpr uint32_t kInfoRequestSize = 0x40;
constexpr uint32_t kInfoHandle = 0x04, kInfoFileInfo = 0x08, kInfoSettings = 0x3c;
constexpr uint32_t kFileInfoSize = 0x60;
constexpr uint32_t kFileFormat = 0x04, kFileWidth = 0x18, kFileHeight = 0x1c;
constexpr uint32_t kFileBitsPerPixel = 0x20, kFileImageSize = 0x28, kFileCompression = 0x2c;
constexpr uint32_t kFileWord40 = 0x40, kFileWord44 = 0x44;

// LoadRequest.
constexpr uint32_t kLoadRequestSize = 0x6d8;
constexpr uint32_t kLoadName = 0x000, kLoadBitmap = 0x004, kLoadCallback = 0x00c;
constexpr uint32_t kLoadCallbackValue = 0x010, kLoadCallbackContext = 0x058;
constexpr uint32_t kLoadSettings = 0x6d4;

// SaveRequest.
constexpr uint32_t kSaveRequestSize = 0x782;
constexpr uint32_t kSaveName = 0x000, kSaveBitmap = 0x004, kSaveHookValue = 0x010;
constexpr uint32_t kSaveParam1 = 0x014, kSaveParam2 = 0x018;
constexpr uint32_t kSavePrepare = 0x69e, kSaveFinish = 0x6a2, kSaveGetRow = 0x6a6;
constexpr uint32_t kSaveSettings = 0x77e;

// The settings record, laid out as the module's thread context.
constexpr uint32_t kSettingsSize = 392;
constexpr uint32_t kSettingsOpen = 0x04;  // five operations, then their five user values
constexpr uint32_t kSettingsWords = 0x2c;
// The module's defaults for the nine words there, kept here as a host keeps them (it
// is a separate program); a test holds the two equal.
constexpr int32_t kContextDefaultSettings[9] = {7, 150, 150, 1, 0x7FFFFFFF, 0, 0, -100, 1};

class Record {
 public:
  explicit Record(size_t size, uint8_t fill = 0) : bytes_(size, fill) {}

  uint8_t* data() { return bytes_.data(); }
  const uint8_t* data() const { return bytes_.data(); }
  size_t size() const { return bytes_.size(); }

  void set32(uint32_t offset, uint32_t value) {
    std::memcpy(&bytes_.at(offset + 3) - 3, &value, 4);
  }
  uint32_t get32(uint32_t offset) const {
    uint32_t value;
    std::memcpy(&value, &bytes_.at(offset + 3) - 3, 4);
    return value;
  }
  void setPointer(uint32_t offset, const void* pointer) {
    set32(offset, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pointer)));
  }

 private:
  std::vector<uint8_t> bytes_;
};

}  // namespace host
