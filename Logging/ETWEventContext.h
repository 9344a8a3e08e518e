// The context block that every ETW event of the logger carries before its text: who wrote
// the record and where. Packed little-endian; a counted string is a 16-bit count of UTF-16
// code units followed by the units, without terminator:
//
//   process id (u32), thread id (u32), executable file name, source file, function,
//   line (u32), module folder, module version, group name, text length in bytes (u64)
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "nxwin/types.h"

namespace ETWLogging::internal {

struct ETWEventContext {
  DWORD processId = 0;
  DWORD threadId = 0;
  std::u16string executable;
  std::u16string file;
  std::u16string function;
  DWORD line = 0;
  std::u16string moduleFolder;
  std::u16string moduleVersion;
  std::u16string group;
  ULONGLONG textBytes = 0;
};

// The bytes of a context block: a 256-byte area on the stack that moves to the heap when
// a block needs more, growing by half its capacity or to the size needed when larger.
class ContextBlock {
 public:
  static constexpr std::size_t kInlineBytes = 256;

  ContextBlock() = default;
  ContextBlock(const ContextBlock&) = delete;
  ContextBlock& operator=(const ContextBlock&) = delete;

  void append(const void* bytes, std::size_t count);
  const BYTE* data() const { return m_heap.empty() ? m_inline : m_heap.data(); }
  std::size_t size() const { return m_size; }
  std::size_t capacity() const { return m_heap.empty() ? kInlineBytes : m_heap.size(); }

 private:
  BYTE m_inline[kInlineBytes];
  std::vector<BYTE> m_heap;
  std::size_t m_size = 0;
};

// Writes the block of `context`. Strings longer than a count can say are cut to 65535
// code units, so that the block always parses as what it claims.
void WriteContextBlock(const ETWEventContext& context, ContextBlock& out);

// Reads a block back; nothing when the bytes do not hold exactly one whole block.
std::optional<ETWEventContext> ReadContextBlock(std::span<const BYTE> bytes);

}  // namespace ETWLogging::internal
