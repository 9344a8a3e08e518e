/*
 * Converts SIDs, ACLs and security descriptors between their packed binary forms and the value
 * types of security_model.h. parseAcl and parseDescriptor check every length against a byte bound
 * and return nothing when any part is malformed. serializeAcl and toSelfRelative write the packed
 * forms back, and aclSize gives the exact length serializeAcl produces. inheritedDescriptor builds
 * a new key's descriptor from its parent's DACL, the caller's request and a fallback. selectParts
 * and replaceParts copy the parts named by a SECURITY_INFORMATION mask out of a stored descriptor
 * or into it.
 */
#include "security_model.h"

#include <cstring>

namespace nx::security {

namespace {

// The SID header: revision, sub-authority count and the 6-byte authority.
constexpr std::size_t kSidHeader = 8;
constexpr std::size_t kAclHeader = sizeof(ACL);
// The fixed part of every ACE before its SID: the 4-byte header plus the 4-byte mask, 8 bytes in
// all.
constexpr std::size_t kAceHeader = sizeof(ACE_HEADER) + sizeof(ACCESS_MASK);
constexpr std::size_t kRelativeHeader = sizeof(SECURITY_DESCRIPTOR_RELATIVE);

// Only these four types parse; any other ACE type makes parseAcl reject the whole ACL.
bool knownAceType(BYTE type) { return type <= 3; }  // allowed, denied, audit, alarm

template <class T>
T readAt(const BYTE* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

template <class T>
void append(Bytes& out, T v) {
  const auto* p = reinterpret_cast<const BYTE*>(&v);
  out.insert(out.end(), p, p + sizeof v);
}

// A part of a self-relative block at `offset` (0: absent), bounded by the block.
const BYTE* partAt(const BYTE* base, DWORD offset, std::size_t available, std::size_t* left) {
  // An out-of-range offset returns base with 0 bytes left, and sidLength and parseAcl reject fewer
  // bytes than their headers. So a stated part that lies outside the block makes parseDescriptor
  // fail; for example, an offset that points inside the header fails.
  if (offset == 0) return nullptr;
  if (offset < kRelativeHeader || offset >= available) {
    *left = 0;
    return base;  // marks the descriptor as malformed
  }
  *left = available - offset;
  return base + offset;
}

bool readSid(const BYTE* p, std::size_t available, Bytes* out) {
  const std::size_t n = sidLength(p, available);
  if (n == 0) return false;
  out->assign(p, p + n);
  return true;
}

}  // namespace

// The SID's length is 8 plus 4 per sub-authority. A count of 2 gives 16, which is returned only
// when available is at least 16. Null, fewer than 8 bytes, a wrong revision or too many
// sub-authorities all give 0.
std::size_t sidLength(const void* sid, std::size_t available) {
  if (!sid || available < kSidHeader) return 0;
  const auto* p = static_cast<const BYTE*>(sid);
  if (p[0] != SID_REVISION || p[1] > SID_MAX_SUB_AUTHORITIES) return 0;
  const std::size_t n = kSidHeader + 4u * p[1];
  return n <= available ? n : 0;
}

Bytes makeSid(const SID_IDENTIFIER_AUTHORITY& authority, std::initializer_list<DWORD> subs) {
  // Builds the bytes as revision, sub-authority count and the 6-byte authority, then each
  // sub-authority in the machine's byte order; two sub-authorities give 16 bytes.
  Bytes sid{SID_REVISION, static_cast<BYTE>(subs.size())};
  sid.insert(sid.end(), authority.Value, authority.Value + 6);
  for (DWORD s : subs) append(sid, s);
  return sid;
}

// The bound is the ACL's AclSize, which must itself fit in available. Bytes after the last ACE up
// to AclSize are ignored.
std::optional<Acl> parseAcl(const void* acl, std::size_t available) {
  if (!acl || available < kAclHeader) return std::nullopt;
  const auto* p = static_cast<const BYTE*>(acl);
  const BYTE revision = p[0];
  const auto size = readAt<WORD>(p + 2);
  const auto count = readAt<WORD>(p + 4);
  if ((revision != ACL_REVISION && revision != ACL_REVISION_DS) || size < kAclHeader ||
      size > available)
    return std::nullopt;
  Acl out;
  out.revision = revision;
  std::size_t at = kAclHeader;
  for (WORD i = 0; i < count; ++i) {
    if (at + kAceHeader > size) return std::nullopt;
    const BYTE* ace = p + at;
    const auto aceSize = readAt<WORD>(ace + 2);
    // Each ACE must have its full 8-byte prefix, must end within AclSize and must be of a known
    // type. Bytes after its SID but inside its size are skipped, since at advances by aceSize.
    if (aceSize < kAceHeader || at + aceSize > size || !knownAceType(ace[0]))
      return std::nullopt;
    Ace a;
    a.type = ace[0];
    a.flags = ace[1];
    a.mask = readAt<ACCESS_MASK>(ace + 4);
    // The SID is bounded by its own ACE. A 20-byte ACE leaves 12 bytes, too few for a SID with two
    // sub-authorities.
    if (!readSid(ace + kAceHeader, aceSize - kAceHeader, &a.sid)) return std::nullopt;
    out.aces.push_back(std::move(a));
    at += aceSize;
  }
  return out;
}

std::size_t aclSize(const Acl& acl) {
  // Gives exactly what serializeAcl writes, with no padding: one ACE with a 16-byte SID gives 8 +
  // 8 + 16 = 32 bytes.
  std::size_t n = kAclHeader;
  for (const auto& a : acl.aces) n += kAceHeader + a.sid.size();
  return n;
}

Bytes serializeAcl(const Acl& acl) {
  Bytes out;
  out.reserve(aclSize(acl));
  out.push_back(acl.revision);
  out.push_back(0);
  append(out, static_cast<WORD>(aclSize(acl)));
  append(out, static_cast<WORD>(acl.aces.size()));
  // The reserved Sbz fields are always written as 0. Each ACE's size is its prefix plus its SID,
  // so extra bytes that a parsed ACE carried are not written back.
  append(out, static_cast<WORD>(0));
  for (const auto& a : acl.aces) {
    out.push_back(a.type);
    out.push_back(a.flags);
    append(out, static_cast<WORD>(kAceHeader + a.sid.size()));
    append(out, a.mask);
    out.insert(out.end(), a.sid.begin(), a.sid.end());
  }
  return out;
}

std::optional<Descriptor> parseDescriptor(const void* descriptor, std::size_t available) {
  // The revision and the control word lie in the first 4 bytes, so at least 4 are needed before
  // either can be read.
  if (!descriptor || available < 4) return std::nullopt;
  const auto* p = static_cast<const BYTE*>(descriptor);
  if (p[0] != SECURITY_DESCRIPTOR_REVISION) return std::nullopt;
  Descriptor d;
  const auto control = readAt<SECURITY_DESCRIPTOR_CONTROL>(p + 2);
  // The stored control never carries SE_SELF_RELATIVE, because a Descriptor value has no binary
  // form.
  d.control = control & ~SE_SELF_RELATIVE;
  // A block of known length is a stored descriptor: the absolute form holds pointers of
  // the process that made it, and read from stored bytes they would point anywhere.
  if (!(control & SE_SELF_RELATIVE) && available != SIZE_MAX) return std::nullopt;
  const BYTE *owner, *group, *sacl, *dacl;
  // SIZE_MAX is the only bound available for the absolute form's pointers; the self-relative path
  // replaces it with the bytes left after each offset.
  std::size_t ownerLeft = SIZE_MAX, groupLeft = SIZE_MAX, saclLeft = SIZE_MAX,
              daclLeft = SIZE_MAX;
  if (control & SE_SELF_RELATIVE) {
    if (available < kRelativeHeader) return std::nullopt;
    const auto rel = readAt<SECURITY_DESCRIPTOR_RELATIVE>(p);
    owner = partAt(p, rel.Owner, available, &ownerLeft);
    group = partAt(p, rel.Group, available, &groupLeft);
    sacl = partAt(p, rel.Sacl, available, &saclLeft);
    dacl = partAt(p, rel.Dacl, available, &daclLeft);
  } else {
    const auto abs = readAt<SECURITY_DESCRIPTOR>(p);
    owner = static_cast<const BYTE*>(abs.Owner);
    group = static_cast<const BYTE*>(abs.Group);
    sacl = reinterpret_cast<const BYTE*>(abs.Sacl);
    dacl = reinterpret_cast<const BYTE*>(abs.Dacl);
  }
  if (owner && !readSid(owner, ownerLeft, &d.owner)) return std::nullopt;
  if (group && !readSid(group, groupLeft, &d.group)) return std::nullopt;
  // An ACL is read only when its present bit is set. A present bit with no ACL leaves the optional
  // empty, which Descriptor treats as the null DACL.
  if ((control & SE_SACL_PRESENT) && sacl) {
    d.sacl = parseAcl(sacl, saclLeft);
    if (!d.sacl) return std::nullopt;
  }
  if ((control & SE_DACL_PRESENT) && dacl) {
    d.dacl = parseAcl(dacl, daclLeft);
    if (!d.dacl) return std::nullopt;
  }
  return d;
}

// Writes the header and then appends the SACL, the DACL, the owner and the group in that order.
// Each offset is the block's size before that part is appended, and an empty part gets offset 0.
// The header is copied in last because only then are all the offsets known.
Bytes toSelfRelative(const Descriptor& d) {
  Bytes out(kRelativeHeader, 0);
  SECURITY_DESCRIPTOR_RELATIVE header{};
  header.Revision = SECURITY_DESCRIPTOR_REVISION;
  header.Control = d.control | SE_SELF_RELATIVE;
  auto place = [&out](const Bytes& part) -> DWORD {
    if (part.empty()) return 0;
    const auto offset = static_cast<DWORD>(out.size());
    out.insert(out.end(), part.begin(), part.end());
    return offset;
  };
  if ((d.control & SE_SACL_PRESENT) && d.sacl) header.Sacl = place(serializeAcl(*d.sacl));
  if ((d.control & SE_DACL_PRESENT) && d.dacl) header.Dacl = place(serializeAcl(*d.dacl));
  header.Owner = place(d.owner);
  header.Group = place(d.group);
  std::memcpy(out.data(), &header, sizeof header);
  return out;
}

Descriptor inheritedDescriptor(const Descriptor& parent, const Descriptor* requested,
                               const Descriptor& fallback) {
  Descriptor out;
  out.owner = requested && !requested->owner.empty() ? requested->owner : fallback.owner;
  out.group = requested && !requested->group.empty() ? requested->group : fallback.group;
  // The result always has SE_DACL_PRESENT; only the SE_DACL_PROTECTED bit is taken from the
  // request.
  out.control = SE_DACL_PRESENT;
  Acl dacl;
  bool given = false;
  if (requested && (requested->control & SE_DACL_PRESENT)) {
    given = true;
    if (requested->dacl) {
      // Inherited ACEs in the request are dropped, so only its explicit ACEs come before the
      // inherited ones. A requested empty DACL is still given, which keeps the fallback out.
      for (const auto& a : requested->dacl->aces)
        if (!(a.flags & INHERITED_ACE)) dacl.aces.push_back(a);
    } else {
      // A null DACL asked for: everyone may do anything, nothing to merge it with.
      out.dacl.reset();
      return out;
    }
    // A protected request blocks every ACE of the parent below.
    out.control |= requested->control & SE_DACL_PROTECTED;
  }
  const bool protectedDacl = out.control & SE_DACL_PROTECTED;
  bool inherited = false;
  if (!protectedDacl && parent.dacl) {
    for (const auto& a : parent.dacl->aces) {
      // Keys are containers: container-inherit ACEs apply to them; object-inherit-only
      // ones pass through as inherit-only for the keys further down.
      if (!(a.flags & (CONTAINER_INHERIT_ACE | OBJECT_INHERIT_ACE))) continue;
      // An ACE that has NO_PROPAGATE_INHERIT_ACE but no CONTAINER_INHERIT_ACE is dropped entirely.
      if ((a.flags & NO_PROPAGATE_INHERIT_ACE) && !(a.flags & CONTAINER_INHERIT_ACE)) continue;
      Ace child = a;
      child.flags |= INHERITED_ACE;
      // No-propagate: every inheritance bit except INHERITED_ACE is cleared, so the ACE applies to
      // this key and is not passed further down.
      if (a.flags & NO_PROPAGATE_INHERIT_ACE) {
        child.flags &= static_cast<BYTE>(~VALID_INHERIT_FLAGS | INHERITED_ACE);
        child.flags &= static_cast<BYTE>(~INHERIT_ONLY_ACE);
      } else if (a.flags & CONTAINER_INHERIT_ACE) {
        child.flags &= static_cast<BYTE>(~INHERIT_ONLY_ACE);
      } else {
        child.flags |= INHERIT_ONLY_ACE;
      }
      dacl.aces.push_back(std::move(child));
      inherited = true;
    }
  }
  // fallback.dacl is dereferenced here, so it must hold an ACL whenever neither the request nor
  // the parent supplies ACEs.
  if (!given && !inherited) dacl = *fallback.dacl;
  out.dacl = std::move(dacl);
  return out;
}

// A part that info does not name stays empty or absent in the result, along with its control bits.
Descriptor selectParts(const Descriptor& d, SECURITY_INFORMATION info) {
  Descriptor out;
  if (info & OWNER_SECURITY_INFORMATION) {
    out.owner = d.owner;
    out.control |= d.control & SE_OWNER_DEFAULTED;
  }
  if (info & GROUP_SECURITY_INFORMATION) {
    out.group = d.group;
    out.control |= d.control & SE_GROUP_DEFAULTED;
  }
  if (info & DACL_SECURITY_INFORMATION) {
    out.dacl = d.dacl;
    out.control |= d.control & (SE_DACL_PRESENT | SE_DACL_DEFAULTED | SE_DACL_PROTECTED |
                                SE_DACL_AUTO_INHERITED);
  }
  if (info & SACL_SECURITY_INFORMATION) {
    out.sacl = d.sacl;
    out.control |= d.control & (SE_SACL_PRESENT | SE_SACL_DEFAULTED | SE_SACL_PROTECTED |
                                SE_SACL_AUTO_INHERITED);
  }
  return out;
}

void replaceParts(Descriptor& stored, const Descriptor& given, SECURITY_INFORMATION info) {
  constexpr SECURITY_DESCRIPTOR_CONTROL daclBits =
      SE_DACL_PRESENT | SE_DACL_DEFAULTED | SE_DACL_PROTECTED | SE_DACL_AUTO_INHERITED;
  constexpr SECURITY_DESCRIPTOR_CONTROL saclBits =
      SE_SACL_PRESENT | SE_SACL_DEFAULTED | SE_SACL_PROTECTED | SE_SACL_AUTO_INHERITED;
  // An empty owner or group leaves the stored one. A named DACL or SACL is always replaced, even
  // by none, and that ACL's four control bits are taken wholesale from given.
  if ((info & OWNER_SECURITY_INFORMATION) && !given.owner.empty()) stored.owner = given.owner;
  if ((info & GROUP_SECURITY_INFORMATION) && !given.group.empty()) stored.group = given.group;
  if (info & DACL_SECURITY_INFORMATION) {
    stored.dacl = given.dacl;
    stored.control = (stored.control & ~daclBits) | (given.control & daclBits);
  }
  if (info & SACL_SECURITY_INFORMATION) {
    stored.sacl = given.sacl;
    stored.control = (stored.control & ~saclBits) | (given.control & saclBits);
  }
}

}  // namespace nx::security
