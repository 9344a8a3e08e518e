// The layout of a session's log file: a 16-byte header ("NXTRACE1" and the count of
// events the size limit refused), then one record per event, each written whole by one
// write so that readers and other writers never see half of one.
//
//   record: u32 signature "NXEV", u32 size of the whole record, i64 time stamp,
//           u32 process id, u32 thread id, GUID, u8 type, u8 level, u16 version,
//           u32 flags, u32 field count, then per field u32 length and its bytes.
// Every number is little-endian.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "nxwin/etw.h"

namespace nx::etw::file {

constexpr char kSignature[8] = {'N', 'X', 'T', 'R', 'A', 'C', 'E', '1'};
constexpr std::size_t kHeaderSize = 16;
constexpr std::size_t kDroppedOffset = 8;
constexpr std::uint32_t kRecordSignature = 0x5645584Eu;  // "NXEV"
constexpr std::size_t kRecordFixedSize = 52;
// The largest event a session takes, as ETW's buffers bound an event's size.
constexpr std::size_t kMaxRecordSize = 64 * 1024;
// A record has at most this many MOF fields (ETW allows 16 with MOF pointers).
constexpr std::size_t kMaxFields = 16;

// The header of a new, empty log file.
std::vector<BYTE> emptyFileHeader();

// Appends the record for one event to `out`. `fields` are the event's data pieces.
void appendRecord(std::vector<BYTE>& out, const TraceRecord& stamp,
                  std::span<const std::span<const BYTE>> fields);

}  // namespace nx::etw::file
