// libFuzzer target for the protected "NXRG" record reader: any bytes as a stored record.
// A record that the reader accepts in the current format version must be exactly the record
// that the writer makes of its payload; and any bytes as a payload must survive a write and
// a read.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ProtectedRecord.h"
#include "nxwin/errors.h"
#include "nxwin/registry.h"

namespace {

void readRecord(const BYTE* data, DWORD size) {
  DWORD needed = 0;
  DWORD type = 0;
  const DWORD first = DecodeProtectedRecord(data, size, &type, nullptr, &needed);
  if (first != ERROR_MORE_DATA && first != ERROR_SUCCESS) return;
  // Never an empty buffer: a null one is refused even for an empty payload.
  std::vector<BYTE> payload(needed + 1);
  DWORD capacity = needed;
  if (DecodeProtectedRecord(data, size, &type, payload.data(), &capacity) != ERROR_SUCCESS)
    std::abort();  // the reader changed its mind between the size query and the read
  if (capacity != needed) std::abort();
  DWORD version = 0;
  std::memcpy(&version, data + 4, 4);
  if (version != kProtectedRecordVersion) return;  // older writers: not reproducible
  std::vector<BYTE> again(needed + kProtectedHeaderSize);
  if (EncodeProtectedRecord(payload.data(), needed, type, again.data(),
                            static_cast<DWORD>(again.size())) != ERROR_SUCCESS ||
      again.size() != size || std::memcmp(again.data(), data, size) != 0)
    std::abort();  // an accepted record that its own payload does not reproduce
}

void writeAndRead(const BYTE* payload, DWORD size) {
  std::vector<BYTE> record(size + kProtectedHeaderSize);
  if (EncodeProtectedRecord(payload, size, REG_BINARY, record.data(),
                            static_cast<DWORD>(record.size())) != ERROR_SUCCESS)
    return;
  std::vector<BYTE> back(size + 1);
  DWORD capacity = size;
  DWORD type = 0;
  if (DecodeProtectedRecord(record.data(), static_cast<DWORD>(record.size()), &type, back.data(),
                            &capacity) != ERROR_SUCCESS ||
      capacity != size || type != REG_BINARY ||
      (size != 0 && std::memcmp(back.data(), payload, size) != 0))
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 1u << 20) return 0;
  readRecord(data, static_cast<DWORD>(size));
  writeAndRead(data, static_cast<DWORD>(size));
  return 0;
}
