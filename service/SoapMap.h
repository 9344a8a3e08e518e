// The static description of a SOAP operation for the message layer: one SoapMap per
// operation, header set, structure and enumeration, each with its SoapMapEntry list. The
// writer turns a map plus a filled parameter record into a request; the response reader
// fills the same record back.
#pragma once

#include <cstddef>
#include <string_view>

#include "nxwin/types.h"

// Kinds of SoapMap.
enum SOAPMAPTYPE : int {
  SOAPMAP_ERR = 0,
  SOAPMAP_ENUM = 1,
  SOAPMAP_FUNC = 2,
  SOAPMAP_STRUCT = 3,
  SOAPMAP_UNION = 4,
  SOAPMAP_HEADER = 5,
  SOAPMAP_PARAM = 6,
};

// Call-style flags of a map; an entry carries the same style bits plus the direction bits.
constexpr DWORD SOAPFLAG_NONE = 0x0;
constexpr DWORD SOAPFLAG_IN = 0x1;
constexpr DWORD SOAPFLAG_OUT = 0x2;
constexpr DWORD SOAPFLAG_RETVAL = 0x4;
constexpr DWORD SOAPFLAG_DYNARR = 0x8;
constexpr DWORD SOAPFLAG_FIXEDARR = 0x10;
constexpr DWORD SOAPFLAG_MUSTUNDERSTAND = 0x20;
constexpr DWORD SOAPFLAG_READYSTATE = 0x80;  // parse state only: a value's text comes next
constexpr DWORD SOAPFLAG_NOMARSHAL = 0x200;
constexpr DWORD SOAPFLAG_NULLABLE = 0x400;
constexpr DWORD SOAPFLAG_DOCUMENT = 0x800;
constexpr DWORD SOAPFLAG_RPC = 0x1000;
constexpr DWORD SOAPFLAG_LITERAL = 0x2000;
constexpr DWORD SOAPFLAG_ENCODED = 0x4000;
constexpr DWORD SOAPFLAG_PID = 0x8000;
constexpr DWORD SOAPFLAG_PAD = 0x10000;

// Value types: the index of each XML Schema built-in type name (soapTypeName gives it).
enum SOAPTYPES : int {
  SOAPTYPE_ERR = -2,
  SOAPTYPE_UNK = -1,  // the entry's chained map describes the value
  SOAPTYPE_STRING = 0,
  SOAPTYPE_BOOLEAN,
  SOAPTYPE_FLOAT,
  SOAPTYPE_DOUBLE,
  SOAPTYPE_DECIMAL,
  SOAPTYPE_DURATION,
  SOAPTYPE_HEXBINARY,
  SOAPTYPE_BASE64BINARY,
  SOAPTYPE_ANYURI,
  SOAPTYPE_ID,
  SOAPTYPE_IDREF,
  SOAPTYPE_ENTITY,
  SOAPTYPE_NOTATION,
  SOAPTYPE_QNAME,
  SOAPTYPE_NORMALIZEDSTRING,
  SOAPTYPE_TOKEN,
  SOAPTYPE_LANGUAGE,
  SOAPTYPE_IDREFS,
  SOAPTYPE_ENTITIES,
  SOAPTYPE_NMTOKEN,
  SOAPTYPE_NMTOKENS,
  SOAPTYPE_NAME,
  SOAPTYPE_NCNAME,
  SOAPTYPE_INTEGER,
  SOAPTYPE_NONPOSITIVEINTEGER,
  SOAPTYPE_NEGATIVEINTEGER,
  SOAPTYPE_LONG,
  SOAPTYPE_INT,  // 27
  SOAPTYPE_SHORT,
  SOAPTYPE_BYTE,
  SOAPTYPE_NONNEGATIVEINTEGER,
  SOAPTYPE_UNSIGNEDLONG,
  SOAPTYPE_UNSIGNEDINT,
  SOAPTYPE_UNSIGNEDSHORT,
  SOAPTYPE_UNSIGNEDBYTE,
  SOAPTYPE_POSITIVEINTEGER,
  SOAPTYPE_DATETIME,
  SOAPTYPE_TIME,
  SOAPTYPE_DATE,
  SOAPTYPE_GMONTH,
  SOAPTYPE_GYEARMONTH,
  SOAPTYPE_GYEAR,
  SOAPTYPE_GMONTHDAY,
  SOAPTYPE_GDAY,  // 43
};

// The XML Schema name of a simple type; empty outside 0..43.
std::string_view soapTypeName(int type);

// True for the types whose value is a BSTR (string and every string-like schema type).
bool isStringLikeType(int type);

// hexBinary and base64Binary values: a byte count and the bytes.
struct ATLSOAP_BLOB {
  unsigned long size;
  unsigned char* data;
};

struct SoapMap;

struct SoapMapEntry {
  ULONG nHash;  // 0 ends an entry list
  const char* szField;
  const char16_t* wszField;
  int cchField;
  int nVal;       // SOAPTYPES, or (in an enumeration map) the enumerator's value
  DWORD dwFlags;
  std::size_t nOffset;  // of the value inside the parameter record
  const int* pDims;     // array dimensions; null for scalars
  const SoapMap* pChain;  // structures and enumerations
  int nSizeIs;            // index of the size-giving field of a sized array, or -1
  ULONG nNamespaceHash;   // 0 ... with the three below: the entry uses its map's namespace
  const char* szNamespace;
  const char16_t* wszNamespace;
  int cchNamespace;
};

struct SoapMap {
  ULONG nHash;
  const char* szName;  // the request element
  int cchName;
  const char16_t* wszName;  // the response element
  int cchWName;
  SOAPMAPTYPE mapType;
  const SoapMapEntry* pEntries;  // ended by an entry whose hash is 0
  std::size_t nElementSize;      // of the parameter record
  std::size_t nElements;         // elements expected in the response
  int nAlign;                    // -1: natural
  DWORD dwCallFlags;
  ULONG nNamespaceHash;
  const char* szNamespace;
  const char16_t* wszNamespace;
  int cchNamespace;
};

// The name hash: h = h * 33 + code unit, modulo 2^32, over the UTF-16 code units of a name
// (narrow names hash their bytes the same way).
constexpr ULONG AtlSoapHashStr(std::u16string_view name) {
  ULONG h = 0;
  for (char16_t c : name) h = h * 33 + c;
  return h;
}
constexpr ULONG AtlSoapHashStr(std::string_view name) {
  ULONG h = 0;
  for (char c : name) h = h * 33 + static_cast<unsigned char>(c);
  return h;
}

// Hash first, then length and code units (case-sensitive).
inline bool soapNameEquals(ULONG hash, const char16_t* name, int length, std::u16string_view other) {
  return hash == AtlSoapHashStr(other) && length >= 0 && static_cast<std::size_t>(length) == other.size() &&
         std::u16string_view(name, static_cast<std::size_t>(length)) == other;
}
