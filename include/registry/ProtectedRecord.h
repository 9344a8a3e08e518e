// The protected registry record ("NXRG"): a 32-byte header with an MD5 digest of the whole
// record, followed by the payload enciphered with an RC4-keyed feedback cipher. The suite
// keeps flags in this form so that they are neither readable nor silently editable.
//
//   offset  0  4 bytes  magic "NXRG"
//   offset  4  4 bytes  format version (1; not checked when read)
//   offset  8  4 bytes  payload length N
//   offset 12  4 bytes  value type
//   offset 16 16 bytes  MD5 of the whole record, computed with these 16 bytes zero
//   offset 32  N bytes  enciphered payload
//
// Integers are little-endian. The same payload always gives the same record: no salt.
#pragma once

#include <cstddef>

#include "nxwin/types.h"

constexpr DWORD kProtectedHeaderSize = 32;
constexpr DWORD kProtectedRecordVersion = 1;

// Header fields of a record whose length, magic and digest have been checked.
struct ProtectedRecordHeader {
  DWORD type = 0;
  DWORD payloadLength = 0;
};

// The payload cipher under any key (the INI files use one of their own): RC4 keyed with
// the key bytes, a feedback byte taken from the first keystream byte, two keystream bytes
// per payload byte. Each call starts from a fresh keystream; false for null buffers.
bool EncipherPayloadWithKey(const char* key, std::size_t keyLength, const BYTE* plain,
                            DWORD length, BYTE* cipher);
bool DecipherPayloadWithKey(const char* key, std::size_t keyLength, const BYTE* cipher,
                            DWORD length, BYTE* plain);

// The same under the registry records' key.
bool EncipherProtectedPayload(const BYTE* plain, DWORD length, BYTE* cipher);
bool DecipherProtectedPayload(const BYTE* cipher, DWORD length, BYTE* plain);

// Writes the record of `payload` (N bytes) into `record`, whose capacity must be at least
// N + 32: 0, ERROR_INSUFFICIENT_BUFFER (capacity), ERROR_ENCRYPTION_FAILED.
DWORD EncodeProtectedRecord(const BYTE* payload, DWORD payloadLength, DWORD type, BYTE* record,
                            DWORD capacity);

// Checks a record of `length` bytes: at least 32 bytes, the magic, a length field that
// matches, and the digest. 0 with the header, else ERROR_INVALID_DATA.
DWORD CheckProtectedRecord(const BYTE* record, DWORD length, ProtectedRecordHeader* header);

// Checks the record and deciphers its payload into `payload`. `*size` holds the capacity
// on entry; ERROR_MORE_DATA with the size needed when it is short. `type` and `size` may
// be null. Codes: 0, ERROR_INVALID_DATA, ERROR_MORE_DATA, ERROR_DECRYPTION_FAILED.
DWORD DecodeProtectedRecord(const BYTE* record, DWORD length, DWORD* type, BYTE* payload,
                            DWORD* size);
