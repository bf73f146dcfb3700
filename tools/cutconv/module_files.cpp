#include "tools/cutconv/module_files.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace cutconv {

namespace {

constexpr size_t kReadSize = 64 * 1024, kJumpReadSize = 4 * 1024;
constexpr uint32_t kWriteFlag = 0x2;

}  // namespace

ModuleFiles::~ModuleFiles() {
  for (Open& open : open_) {
    if (open.file != sys::kNoFile) sys::closeFile(open.file);
  }
}

IoTable ModuleFiles::table() { return host::tableOf(*this); }

void ModuleFiles::bindOutput(const std::string& name, OutputFile* output) {
  outputs_[name] = output;
}

void ModuleFiles::bindInput(const std::string& name, const std::string& path) {
  inputs_[name] = path;
}

void ModuleFiles::bindMemory(const std::string& name, const std::vector<uint8_t>* bytes) {
  memory_[name] = bytes;
}

ModuleFiles::Open* ModuleFiles::find(int32_t handle) {
  if (handle <= 0 || static_cast<size_t>(handle) > open_.size()) return nullptr;
  Open& open = open_[static_cast<size_t>(handle) - 1];
  return open.file != sys::kNoFile || open.output != nullptr || open.memory != nullptr ? &open
                                                                                       : nullptr;
}

int32_t ModuleFiles::open(const char* name, uint32_t flags, uint32_t) {
  Open open;
  auto bound = outputs_.find(name);
  if (flags & kWriteFlag) {
    if (bound == outputs_.end() || !bound->second->create()) return -1;
    open.output = bound->second;
  } else if (auto memory = memory_.find(name); memory != memory_.end()) {
    open.memory = memory->second;
  } else if (auto input = inputs_.find(name); input != inputs_.end()) {
    open.file = sys::openForReading(input->second);
    if (open.file == sys::kNoFile) {
      reads_[name].openError = errno;
      return -1;
    }
  } else {
    return -1;
  }
  if (!(flags & kWriteFlag)) open.reads = &reads_[name];
  open_.push_back(std::move(open));
  return static_cast<int32_t>(open_.size());
}

int32_t ModuleFiles::read(int32_t handle, void* buffer, uint32_t count) {
  Open* open = find(handle);
  if (open == nullptr) return 0;
  uint32_t got = readInto(open, static_cast<uint8_t*>(buffer), count);
  if (Reads* reads = open->reads) {
    reads->cameShort = reads->cameShort || got < count;
    reads->lastAsked = count;
    reads->lastGot = got;
    for (uint32_t i = 0; i < 2; ++i)
      reads->lastFirst[i] = i < got ? static_cast<uint8_t*>(buffer)[i] : 0;
  }
  return static_cast<int32_t>(got);
}

uint32_t ModuleFiles::readInto(Open* open, uint8_t* out, uint32_t count) {
  if (open->memory != nullptr) {
    const auto size = static_cast<int64_t>(open->memory->size());
    const int64_t n = std::min<int64_t>(count, std::max<int64_t>(0, size - open->position));
    if (n > 0) std::memcpy(out, open->memory->data() + open->position, static_cast<size_t>(n));
    open->position += n;
    return static_cast<uint32_t>(n);
  }
  if (open->file == sys::kNoFile) return 0;
  uint32_t done = 0;
  while (done < count) {
    int64_t end = open->bufferStart + static_cast<int64_t>(open->buffer.size());
    if (open->position >= open->bufferStart && open->position < end) {
      auto offset = static_cast<size_t>(open->position - open->bufferStart);
      size_t n = std::min<size_t>(count - done, open->buffer.size() - offset);
      std::memcpy(out + done, open->buffer.data() + offset, n);
      done += static_cast<uint32_t>(n);
      open->position += static_cast<int64_t>(n);
      continue;
    }
    // Refill at the module's position; a seek is needed only when it moved elsewhere.
    // Reads that follow on read far ahead; after a jump (the probe walks the rows by
    // their length words) only a little, or walking a file would read all of it.
    const bool jumped = open->position != end;
    if (jumped && !sys::seekTo(open->file, open->position)) break;
    const size_t size = jumped ? kJumpReadSize : kReadSize;
    open->buffer.resize(size);
    long n = sys::readSome(open->file, open->buffer.data(), size);
    open->buffer.resize(n > 0 ? static_cast<size_t>(n) : 0);
    open->bufferStart = open->position;
    if (n <= 0) break;
  }
  return done;
}

int32_t ModuleFiles::write(int32_t handle, const void* buffer, uint32_t count) {
  Open* open = find(handle);
  if (open == nullptr || open->output == nullptr) return -1;
  return open->output->write(buffer, count) ? static_cast<int32_t>(count) : -1;
}

int32_t ModuleFiles::seek(int32_t handle, int32_t offset, uint32_t origin) {
  Open* open = find(handle);
  if (open == nullptr || open->output != nullptr) return -1;
  if (origin > 1) return -1;
  const int64_t target = (origin == 0 ? 0 : open->position) + offset;
  if (target < 0) return -1;
  // The read buffer follows the position lazily, so a pipe can be "sought" to where it is.
  open->position = target;
  // A CUT runs to 4 GiB and more, past what the 32-bit result can say. The position
  // here stays exact; the module only takes a result of 0 or less as a failure.
  return static_cast<int32_t>(std::min<int64_t>(target, INT32_MAX));
}

int32_t ModuleFiles::close(int32_t handle) {
  Open* open = find(handle);
  if (open == nullptr) return 0;
  bool ok = true;
  if (open->output != nullptr) ok = open->output->finish();
  if (open->file != sys::kNoFile) sys::closeFile(open->file);
  open->file = sys::kNoFile;
  open->output = nullptr;
  open->memory = nullptr;
  std::vector<uint8_t>().swap(open->buffer);
  return ok ? 1 : 0;
}

}  // namespace cutconv
