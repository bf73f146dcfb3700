#pragma once

// The I/O table cutconv hands the module. Reads go to real files, through a buffer, as
// the module reads in small pieces. Writes go only to outputs cutconv has bound to a
// name: the module sees that name, the bytes go to the output's temporary file, and
// nothing else can be opened for writing.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "toolkit/host/io_tables.h"
#include "tools/cutconv/output_file.h"

namespace cutconv {

class ModuleFiles {
 public:
  ModuleFiles() = default;
  ModuleFiles(const ModuleFiles&) = delete;
  ModuleFiles& operator=(const ModuleFiles&) = delete;
  ~ModuleFiles();

  host::IoTable table();
  // An open of name for writing creates output's temporary and writes into it; its
  // close finishes the output.
  void bindOutput(const std::string& name, OutputFile* output);

 private:
  struct Open {
    int fd = -1;
    OutputFile* output = nullptr;
    int64_t position = 0;       // where the module's next read starts
    int64_t bufferStart = 0;    // file offset of buffer[0]
    std::vector<uint8_t> buffer;
  };
  std::map<std::string, OutputFile*> outputs_;
  std::vector<Open> open_;  // handle n is open_[n - 1]

  Open* find(int32_t handle);
  static int32_t CUT_STDCALL doOpen(const char*, uint32_t, uint32_t, uint32_t);
  static int32_t CUT_STDCALL doRead(int32_t, void*, uint32_t, uint32_t);
  static int32_t CUT_STDCALL doWrite(int32_t, const void*, uint32_t, uint32_t);
  static int32_t CUT_STDCALL doSeek(int32_t, int32_t, uint32_t, uint32_t);
  static int32_t CUT_STDCALL doClose(int32_t, uint32_t);
};

}  // namespace cutconv
