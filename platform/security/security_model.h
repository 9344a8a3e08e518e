// Security descriptors as values: parsing either binary form, writing the self-relative
// form, the registry's default descriptor and the inheritance of ACEs by new keys.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "nxwin/security.h"

namespace nx::security {

using Bytes = std::vector<BYTE>;

struct Ace {
  BYTE type = ACCESS_ALLOWED_ACE_TYPE;
  BYTE flags = 0;
  ACCESS_MASK mask = 0;
  Bytes sid;
};

struct Acl {
  BYTE revision = ACL_REVISION;
  std::vector<Ace> aces;
};

struct Descriptor {
  SECURITY_DESCRIPTOR_CONTROL control = 0;  // never carries SE_SELF_RELATIVE
  Bytes owner;                              // empty: none
  Bytes group;
  std::optional<Acl> dacl;  // with SE_DACL_PRESENT and no list: the null DACL
  std::optional<Acl> sacl;
};

// The length of a valid SID within `available` bytes, or 0.
std::size_t sidLength(const void* sid, std::size_t available);
Bytes makeSid(const SID_IDENTIFIER_AUTHORITY& authority, std::initializer_list<DWORD> subs);

// An ACL within `available` bytes; nothing when it is malformed.
std::optional<Acl> parseAcl(const void* acl, std::size_t available);
Bytes serializeAcl(const Acl& acl);
std::size_t aclSize(const Acl& acl);

// Either form when `available` is SIZE_MAX (a caller's descriptor in memory); a block of
// `available` bytes (a stored descriptor) must be self-relative, with every part inside it.
std::optional<Descriptor> parseDescriptor(const void* descriptor,
                                          std::size_t available = SIZE_MAX);
Bytes toSelfRelative(const Descriptor& d);

// A new object's descriptor: the inheritable ACEs of its parent's DACL, after the explicit
// ones of `requested` (from the caller's security attributes) when given. The owner and
// group of `fallback` stand in for those `requested` lacks, and its DACL for a DACL when
// nothing is inherited or given.
Descriptor inheritedDescriptor(const Descriptor& parent, const Descriptor* requested,
                               const Descriptor& fallback);

// The parts that `info` asks for.
Descriptor selectParts(const Descriptor& d, SECURITY_INFORMATION info);
// Replaces the parts that `info` names with those of `given`.
void replaceParts(Descriptor& stored, const Descriptor& given, SECURITY_INFORMATION info);

}  // namespace nx::security
