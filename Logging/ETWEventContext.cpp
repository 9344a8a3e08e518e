/*
 * Turns an ETWEventContext into a flat little-endian byte block and back again. Numbers take 4 or
 * 8 bytes, and each string is a 2-byte unit count followed by its UTF-16 units. Both sides follow
 * one fixed field order that ReadContextBlock must match exactly. ContextBlock keeps small blocks
 * in its inline buffer and moves to the heap only when an append would exceed its capacity.
 */
#include "ETWEventContext.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace ETWLogging::internal {

namespace {

void putNumber(ContextBlock& out, ULONGLONG value, std::size_t bytes) {
  BYTE le[8];
  // The lowest byte comes first: 0x12345678 written in 4 bytes gives 78 56 34 12.
  for (std::size_t i = 0; i < bytes; ++i) le[i] = static_cast<BYTE>(value >> (8 * i));
  out.append(le, bytes);
}

void putCounted(ContextBlock& out, const std::u16string& text) {
  // Strings longer than 65535 units are cut to 65535, so the count always fits in 2 bytes; "ab"
  // becomes 02 00 61 00 62 00.
  const std::size_t count = std::min<std::size_t>(text.size(), std::numeric_limits<WORD>::max());
  putNumber(out, count, 2);
  for (std::size_t i = 0; i < count; ++i) putNumber(out, text[i], 2);
}

class BlockReader {
 public:
  explicit BlockReader(std::span<const BYTE> bytes) : m_bytes(bytes) {}
  bool number(std::size_t bytes, ULONGLONG& value) {
    // Compares the bytes left with the request, which cannot underflow because m_pos never passes
    // the end.
    if (m_bytes.size() - m_pos < bytes) return false;
    value = 0;
    for (std::size_t i = 0; i < bytes; ++i) value |= static_cast<ULONGLONG>(m_bytes[m_pos + i]) << (8 * i);
    m_pos += bytes;
    return true;
  }
  bool dword(DWORD& value) {
    ULONGLONG v = 0;
    if (!number(4, v)) return false;
    value = static_cast<DWORD>(v);
    return true;
  }
  bool counted(std::u16string& text) {
    ULONGLONG count = 0;
    // The count is checked against the bytes left before resizing, so a damaged count cannot cause
    // a huge allocation, and every read in the loop succeeds.
    if (!number(2, count) || (m_bytes.size() - m_pos) / 2 < count) return false;
    text.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
      ULONGLONG unit = 0;
      number(2, unit);
      text[i] = static_cast<char16_t>(unit);
    }
    return true;
  }
  bool atEnd() const { return m_pos == m_bytes.size(); }

 private:
  std::span<const BYTE> m_bytes;
  std::size_t m_pos = 0;
};

}  // namespace

void ContextBlock::append(const void* bytes, std::size_t count) {
  const std::size_t needed = m_size + count;
  if (needed > capacity()) {
    // The block grows by at least half its capacity: with capacity 100, size 90 and 20 new bytes,
    // it grows to 150.
    const std::size_t grown = std::max(capacity() + capacity() / 2, needed);
    if (m_heap.empty()) {
      m_heap.resize(grown);
      // The first move to the heap copies over the bytes held inline so far.
      std::memcpy(m_heap.data(), m_inline, m_size);
    } else {
      m_heap.resize(grown);
    }
  }
  BYTE* target = m_heap.empty() ? m_inline : m_heap.data();
  if (count) std::memcpy(target + m_size, bytes, count);
  m_size = needed;
}

void WriteContextBlock(const ETWEventContext& c, ContextBlock& out) {
  putNumber(out, c.processId, 4);
  putNumber(out, c.threadId, 4);
  putCounted(out, c.executable);
  putCounted(out, c.file);
  putCounted(out, c.function);
  putNumber(out, c.line, 4);
  putCounted(out, c.moduleFolder);
  putCounted(out, c.moduleVersion);
  putCounted(out, c.group);
  putNumber(out, c.textBytes, 8);
}

std::optional<ETWEventContext> ReadContextBlock(std::span<const BYTE> bytes) {
  BlockReader r(bytes);
  ETWEventContext c;
  // Any short field, and any bytes left after the last field, make the whole block invalid.
  if (!r.dword(c.processId) || !r.dword(c.threadId) || !r.counted(c.executable) || !r.counted(c.file) ||
      !r.counted(c.function) || !r.dword(c.line) || !r.counted(c.moduleFolder) ||
      !r.counted(c.moduleVersion) || !r.counted(c.group) || !r.number(8, c.textBytes) || !r.atEnd())
    return std::nullopt;
  return c;
}

}  // namespace ETWLogging::internal
