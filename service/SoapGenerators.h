// The request body generators, one per call style: document/literal with the parameters
// wrapped in an operation element (CPIDGenerator), document/literal with each parameter a
// document of its own (CPADGenerator), and RPC/encoded (CRpcEncodedGenerator). The envelope,
// headers and the end of each entry are common to all.
#pragma once

#include "CWriteStreamOnCString.h"
#include "SoapMap.h"

class CResponseGenerator {
 public:
  virtual ~CResponseGenerator() = default;

  virtual HRESULT StartBody(IWriteStream& stream) = 0;
  // `client`: writing a request (the server side names its element "...Response").
  virtual HRESULT StartMap(IWriteStream& stream, const SoapMap& map, bool client) = 0;
  virtual HRESULT EndMap(IWriteStream& stream, const SoapMap& map, bool client) = 0;
  // Everything of an entry's start tag but its closing ">" (or the nil ending).
  virtual HRESULT StartEntry(IWriteStream& stream, const SoapMap& map, const SoapMapEntry& entry) = 0;

  HRESULT StartEnvelope(IWriteStream& stream);
  HRESULT StartHeaders(IWriteStream& stream, const SoapMap& headerMap);
  HRESULT EndHeaders(IWriteStream& stream);
  HRESULT EndEntry(IWriteStream& stream, const SoapMap& map, const SoapMapEntry& entry);
  HRESULT EndBody(IWriteStream& stream);
  HRESULT EndEnvelope(IWriteStream& stream);

 protected:
  // The common start tag of an entry: "<", an "snp:" prefix bound to the entry's own
  // namespace when it has one, the name, the mustUnderstand attribute.
  HRESULT WriteEntryStart(IWriteStream& stream, const SoapMap& map, const SoapMapEntry& entry);
};

class CDocLiteralGenerator : public CResponseGenerator {
 public:
  HRESULT StartBody(IWriteStream& stream) override;
};

class CPIDGenerator : public CDocLiteralGenerator {
 public:
  HRESULT StartMap(IWriteStream& stream, const SoapMap& map, bool client) override;
  HRESULT EndMap(IWriteStream& stream, const SoapMap& map, bool client) override;
  HRESULT StartEntry(IWriteStream& stream, const SoapMap& map, const SoapMapEntry& entry) override;
};

class CPADGenerator : public CDocLiteralGenerator {
 public:
  HRESULT StartMap(IWriteStream& stream, const SoapMap& map, bool client) override;
  HRESULT EndMap(IWriteStream& stream, const SoapMap& map, bool client) override;
  HRESULT StartEntry(IWriteStream& stream, const SoapMap& map, const SoapMapEntry& entry) override;
};

class CRpcEncodedGenerator : public CResponseGenerator {
 public:
  HRESULT StartBody(IWriteStream& stream) override;
  HRESULT StartMap(IWriteStream& stream, const SoapMap& map, bool client) override;
  HRESULT EndMap(IWriteStream& stream, const SoapMap& map, bool client) override;
  HRESULT StartEntry(IWriteStream& stream, const SoapMap& map, const SoapMapEntry& entry) override;
};

// The generator for an operation's call-style flags: RPC/encoded when both bits are set,
// else parameters wrapped (0x8000), else each parameter a document. Generators hold no
// state: one of each serves every call.
CResponseGenerator& generatorFor(DWORD callFlags);

// The namespace an entry is written in when it differs from its map's: its own, or, in a
// header set, its chained map's. Null when it uses the map's.
const char* entryOwnNamespace(const SoapMap& map, const SoapMapEntry& entry);
