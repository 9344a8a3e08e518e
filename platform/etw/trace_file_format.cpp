/*
 * Encodes and decodes a session log file. appendRecord builds one record in a byte vector through
 * put, writing the size field as zero and patching it once every field is in. parseTraceFile
 * checks the header, reads the dropped count, then walks records one at a time, checking each
 * record's signature and declared size before parseRecord decodes it through a Reader. The first
 * bad record ends the walk and marks the result truncated, keeping the records before it.
 * readTraceFile loads the whole file into memory and parses it.
 */
#include "trace_file_format.h"

#include <cstdio>
#include <cstring>
#include <optional>

namespace nx::etw::file {

namespace {

// Appends the low `bytes` bytes of value, least significant first: put(out, 0x1234, 2) appends
// 0x34 then 0x12.
void put(std::vector<BYTE>& out, std::uint64_t value, std::size_t bytes) {
  for (std::size_t i = 0; i < bytes; ++i) out.push_back(static_cast<BYTE>(value >> (8 * i)));
}

// Data1 to Data3 little-endian, then Data4's eight bytes as they are: 16 bytes in all.
void putGuid(std::vector<BYTE>& out, const GUID& g) {
  put(out, g.Data1, 4);
  put(out, g.Data2, 2);
  put(out, g.Data3, 2);
  out.insert(out.end(), g.Data4, g.Data4 + 8);
}

// Reads little-endian numbers from a span, refusing to pass its end.
class Reader {
 public:
  explicit Reader(std::span<const BYTE> bytes) : bytes_(bytes) {}
  // take, takeGuid and takeBytes do not check bounds; callers must establish room with has or a
  // known size first.
  bool has(std::size_t n) const { return bytes_.size() - pos_ >= n; }
  std::uint64_t take(std::size_t n) {
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < n; ++i) v |= static_cast<std::uint64_t>(bytes_[pos_ + i]) << (8 * i);
    pos_ += n;
    return v;
  }
  GUID takeGuid() {
    GUID g{};
    g.Data1 = static_cast<std::uint32_t>(take(4));
    g.Data2 = static_cast<std::uint16_t>(take(2));
    g.Data3 = static_cast<std::uint16_t>(take(2));
    std::memcpy(g.Data4, bytes_.data() + pos_, 8);
    pos_ += 8;
    return g;
  }
  std::span<const BYTE> takeBytes(std::size_t n) {
    auto s = bytes_.subspan(pos_, n);
    pos_ += n;
    return s;
  }
  std::size_t position() const { return pos_; }

 private:
  std::span<const BYTE> bytes_;
  std::size_t pos_ = 0;
};

// One record starting at the reader's position, which is known to hold `size` bytes.
std::optional<TraceRecord> parseRecord(std::span<const BYTE> record) {
  Reader r(record);
  r.take(8);  // signature and size, checked by the caller
  TraceRecord out;
  out.timeStamp = static_cast<std::int64_t>(r.take(8));
  out.processId = static_cast<ULONG>(r.take(4));
  out.threadId = static_cast<ULONG>(r.take(4));
  out.guid = r.takeGuid();
  out.type = static_cast<UCHAR>(r.take(1));
  out.level = static_cast<UCHAR>(r.take(1));
  out.version = static_cast<USHORT>(r.take(2));
  out.flags = static_cast<ULONG>(r.take(4));
  const std::uint64_t count = r.take(4);
  if (count > kMaxFields) return std::nullopt;
  for (std::uint64_t i = 0; i < count; ++i) {
    if (!r.has(4)) return std::nullopt;
    const std::uint64_t length = r.take(4);
    if (!r.has(length)) return std::nullopt;
    const auto bytes = r.takeBytes(length);
    out.fields.emplace_back(bytes.begin(), bytes.end());
  }
  // Bytes left after the last field reject the record, so the declared size and the fields must
  // agree exactly.
  if (r.position() != record.size()) return std::nullopt;
  return out;
}

}  // namespace

// The eight zero bytes are the dropped count at kDroppedOffset, giving the 16 bytes of
// kHeaderSize.
std::vector<BYTE> emptyFileHeader() {
  std::vector<BYTE> out(kSignature, kSignature + sizeof kSignature);
  put(out, 0, 8);
  return out;
}

// Records are appended after whatever `out` already holds; `start` marks this record so its size
// counts only its own bytes. One 10-byte field gives 52 + 4 + 10 = 66, the same sum TraceEvent
// computes in advance.
void appendRecord(std::vector<BYTE>& out, const TraceRecord& stamp,
                  std::span<const std::span<const BYTE>> fields) {
  const std::size_t start = out.size();
  put(out, kRecordSignature, 4);
  put(out, 0, 4);  // size, patched below
  put(out, static_cast<std::uint64_t>(stamp.timeStamp), 8);
  put(out, stamp.processId, 4);
  put(out, stamp.threadId, 4);
  putGuid(out, stamp.guid);
  put(out, stamp.type, 1);
  put(out, stamp.level, 1);
  put(out, stamp.version, 2);
  put(out, stamp.flags, 4);
  put(out, fields.size(), 4);
  for (const auto& f : fields) {
    put(out, f.size(), 4);
    out.insert(out.end(), f.begin(), f.end());
  }
  const auto size = static_cast<std::uint32_t>(out.size() - start);
  // Writes the size little-endian into bytes 4 to 7 of this record.
  for (std::size_t i = 0; i < 4; ++i) out[start + 4 + i] = static_cast<BYTE>(size >> (8 * i));
}

}  // namespace nx::etw::file

namespace nx::etw {

// Too few bytes or a wrong signature leaves valid false with no records; otherwise valid is true
// even when the records that follow are damaged.
TraceFile parseTraceFile(std::span<const BYTE> bytes) {
  using namespace nx::etw::file;
  TraceFile out;
  if (bytes.size() < kHeaderSize || std::memcmp(bytes.data(), kSignature, sizeof kSignature) != 0)
    return out;
  out.valid = true;
  Reader header(bytes.subspan(kDroppedOffset, 8));
  out.droppedEvents = header.take(8);
  std::size_t pos = kHeaderSize;
  while (pos < bytes.size()) {
    Reader r(bytes.subspan(pos));
    // Fewer than 8 bytes left, such as a partial record at the end, also counts as truncated.
    if (!r.has(8) || r.take(4) != kRecordSignature) {
      out.truncated = true;
      break;
    }
    const std::uint64_t size = r.take(4);
    // Below 52 the fixed part cannot fit, above 64 KiB no writer produces it, and past the end the
    // record is cut off. Each record advances pos by at least 52, so the loop ends.
    if (size < kRecordFixedSize || size > kMaxRecordSize || size > bytes.size() - pos) {
      out.truncated = true;
      break;
    }
    auto record = parseRecord(bytes.subspan(pos, size));
    if (!record) {
      out.truncated = true;
      break;
    }
    out.records.push_back(std::move(*record));
    pos += size;
  }
  return out;
}

// Reads in 64 KiB chunks until fread returns 0; a read error gives nothing, while a readable file
// that is not a trace still returns a TraceFile with valid false.
std::optional<TraceFile> readTraceFile(const std::filesystem::path& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return std::nullopt;
  std::vector<BYTE> bytes;
  BYTE chunk[65536];
  std::size_t got = 0;
  while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0) bytes.insert(bytes.end(), chunk, chunk + got);
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) return std::nullopt;
  return parseTraceFile(bytes);
}

}  // namespace nx::etw
