#pragma once

// The I/O table cutconv hands the module. The module sees short names (keys) that this
// table maps to what cutconv chose: a real file of any path length for reading, read
// through a buffer as the module reads in small pieces; bytes in memory (standard
// input); or an output, whose temporary file takes the writes. A name that was not
// bound cannot be opened, so the module touches nothing cutconv did not choose.
// Positions are 64-bit: a seek past 2 GiB returns 2^31 - 1, which the module (it only
// tests a seek's result for failure) takes as the success it is.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "toolkit/host/io_tables.h"
#include "tools/cutconv/output_file.h"
#include "tools/cutconv/system.h"

namespace cutconv {

// The names the module sees. Its palette name follows from the image's by its own rule.
inline constexpr char kImageKey[] = "image.cut";
inline constexpr char kPaletteKey[] = "image.PAL";

class ModuleFiles {
 public:
  ModuleFiles() = default;
  ModuleFiles(const ModuleFiles&) = delete;
  ModuleFiles& operator=(const ModuleFiles&) = delete;
  ~ModuleFiles();

  IoTable table();
  // An open of name for writing creates output's temporary and writes into it; its
  // close finishes the output.
  void bindOutput(const std::string& name, OutputFile* output);
  // An open of name for reading opens path.
  void bindInput(const std::string& name, const std::string& path);
  // An open of name for reading reads bytes, which must outlive the table.
  void bindMemory(const std::string& name, const std::vector<uint8_t>* bytes);

  // What the module's reads of one name met, so that cutconv can say what it found
  // where the module only says "damaged".
  struct Reads {
    int openError = 0;       // errno of an open that failed
    bool cameShort = false;  // a read met the end of the data
    uint32_t lastAsked = 0;  // the last read: bytes asked for and given
    uint32_t lastGot = 0;
    uint8_t lastFirst[2] = {};  // and its first two bytes
  };
  const Reads& reads(const std::string& name) { return reads_[name]; }

  // The operations the table calls.
  int32_t open(const char* name, uint32_t flags, uint32_t mode);
  int32_t read(int32_t handle, void* buffer, uint32_t count);
  int32_t write(int32_t handle, const void* buffer, uint32_t count);
  int32_t seek(int32_t handle, int32_t offset, uint32_t origin);
  int32_t close(int32_t handle);

 private:
  struct Open {
    sys::File file = sys::kNoFile;
    OutputFile* output = nullptr;
    const std::vector<uint8_t>* memory = nullptr;
    int64_t position = 0;     // where the module's next read starts
    int64_t bufferStart = 0;  // file offset of buffer[0]
    std::vector<uint8_t> buffer;
    Reads* reads = nullptr;
  };
  std::map<std::string, Reads> reads_;
  std::map<std::string, OutputFile*> outputs_;
  std::map<std::string, std::string> inputs_;
  std::map<std::string, const std::vector<uint8_t>*> memory_;
  std::vector<Open> open_;  // handle n is open_[n - 1]

  Open* find(int32_t handle);
  static uint32_t readInto(Open* open, uint8_t* out, uint32_t count);
};

}  // namespace cutconv
