// advapi32's security calls over the binary layouts of nxwin/security.h.
#include "nxwin/security.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "nxwin/errors.h"
#include "security_model.h"

using nx::security::Ace;
using nx::security::Acl;
using nx::security::Bytes;

namespace {

// Sets the thread's last-error code and returns FALSE, so a failing BOOL entry point can report
// its error in a single return statement.
BOOL fail(DWORD code) {
  SetLastError(code);
  return FALSE;
}

// Reads the control word at byte 2. Both descriptor forms keep it there, and parseDescriptor reads
// it at the same offset, so this test works on a block of either form.
bool isSelfRelative(PSECURITY_DESCRIPTOR descriptor) {
  return static_cast<const SECURITY_DESCRIPTOR*>(descriptor)->Control & SE_SELF_RELATIVE;
}

// The ACE that SetEntriesInAclW and AddAccess*Ace write: the inheritance bits only.
BOOL addAce(PACL acl, DWORD revision, BYTE type, DWORD flags, DWORD mask, PSID sid) {
  // The checks run in this order, so a bad ACL is reported before a bad revision, a bad SID or bad
  // flags.
  if (!acl || !IsValidAcl(acl)) return fail(ERROR_INVALID_ACL);
  if (revision != ACL_REVISION && revision != ACL_REVISION_DS) return fail(ERROR_UNKNOWN_REVISION);
  // With SIZE_MAX as the bound, the length comes from the SID's own header: 8 bytes plus 4 per
  // sub-authority. A result of 0 means the SID failed the revision or count check.
  const std::size_t sidLen = nx::security::sidLength(sid, SIZE_MAX);
  if (sidLen == 0) return fail(ERROR_INVALID_SID);
  // Any bit outside the inheritance flags makes the call fail; such bits are never written into
  // the ACE.
  if (flags & ~static_cast<DWORD>(VALID_INHERIT_FLAGS)) return fail(ERROR_INVALID_FLAGS);
  auto* p = reinterpret_cast<BYTE*>(acl);
  // Walks the existing ACEs by the size word at offset 2 of each header to find the first free
  // byte. IsValidAcl above has already checked that every size stays inside AclSize.
  std::size_t used = sizeof(ACL);
  for (WORD i = 0; i < acl->AceCount; ++i) {
    WORD size;
    std::memcpy(&size, p + used + 2, sizeof size);
    used += size;
  }
  // The new ACE is a 4-byte header, the 4-byte mask, then the SID. For example, a SID with two
  // sub-authorities is 16 bytes, so the ACE is 24 bytes.
  const std::size_t aceSize = sizeof(ACE_HEADER) + sizeof(ACCESS_MASK) + sidLen;
  // The ACL is never grown: the ACE must fit in the AclSize that InitializeAcl set, or the call
  // fails and the ACL is unchanged.
  if (used + aceSize > acl->AclSize) return fail(ERROR_ALLOTTED_SPACE_EXCEEDED);
  BYTE* ace = p + used;
  ace[0] = type;
  ace[1] = static_cast<BYTE>(flags);
  const auto size16 = static_cast<WORD>(aceSize);
  std::memcpy(ace + 2, &size16, 2);
  std::memcpy(ace + 4, &mask, 4);
  std::memcpy(ace + 8, sid, sidLen);
  // AceCount rises only after all of the ACE's bytes are written, so every failure above leaves
  // the ACL as it was.
  ++acl->AceCount;
  return TRUE;
}

// Canonical order: explicit denials, explicit grants (and other explicit ACEs), inherited.
int canonicalRank(const Ace& a) {
  if (a.flags & INHERITED_ACE) return 2;
  return a.type == ACCESS_DENIED_ACE_TYPE ? 0 : 1;
}

}  // namespace

BOOL AllocateAndInitializeSid(PSID_IDENTIFIER_AUTHORITY authority, BYTE subAuthorityCount,
                              DWORD sub0, DWORD sub1, DWORD sub2, DWORD sub3, DWORD sub4,
                              DWORD sub5, DWORD sub6, DWORD sub7, PSID* sid) {
  // More than eight sub-authorities cannot be passed, so a larger count is rejected. Only the
  // first subAuthorityCount of sub0..sub7 are copied.
  if (!authority || !sid || subAuthorityCount > 8) return fail(ERROR_INVALID_PARAMETER);
  const DWORD subs[8] = {sub0, sub1, sub2, sub3, sub4, sub5, sub6, sub7};
  // An 8-byte header plus 4 bytes per sub-authority: a count of 2 gives 16 bytes, and a count of 0
  // gives just the 8-byte header.
  const std::size_t size = 8 + 4u * subAuthorityCount;
  // The SID comes from malloc, so FreeSid, which calls std::free, is the matching release.
  auto* p = static_cast<BYTE*>(std::malloc(size));
  if (!p) return fail(ERROR_NOT_ENOUGH_MEMORY);
  p[0] = SID_REVISION;
  p[1] = subAuthorityCount;
  std::memcpy(p + 2, authority->Value, 6);
  std::memcpy(p + 8, subs, 4u * subAuthorityCount);
  *sid = p;
  return TRUE;
}

PVOID FreeSid(PSID sid) {
  std::free(sid);
  return nullptr;
}

// Validity here is the header check of sidLength: the revision, and a sub-authority count no
// greater than SID_MAX_SUB_AUTHORITIES.
BOOL IsValidSid(PSID sid) { return nx::security::sidLength(sid, SIZE_MAX) != 0; }

DWORD GetLengthSid(PSID sid) {
  // An invalid SID gives a length of 0.
  return static_cast<DWORD>(nx::security::sidLength(sid, SIZE_MAX));
}

BOOL EqualSid(PSID a, PSID b) {
  const std::size_t n = nx::security::sidLength(a, SIZE_MAX);
  // A failure sets ERROR_INVALID_SID. Otherwise the last error is cleared first, so a FALSE for
  // unequal SIDs can be told apart from a failure. The SIDs are equal when their lengths match and
  // their bytes match.
  if (n == 0 || nx::security::sidLength(b, SIZE_MAX) == 0) return fail(ERROR_INVALID_SID);
  SetLastError(ERROR_SUCCESS);
  return n == nx::security::sidLength(b, SIZE_MAX) && std::memcmp(a, b, n) == 0;
}

BOOL CopySid(DWORD destinationLength, PSID destination, PSID source) {
  const std::size_t n = nx::security::sidLength(source, SIZE_MAX);
  if (n == 0) return fail(ERROR_INVALID_SID);
  // A null destination counts as a buffer that is too small.
  if (!destination || destinationLength < n) return fail(ERROR_INSUFFICIENT_BUFFER);
  std::memcpy(destination, source, n);
  return TRUE;
}

BOOL InitializeAcl(PACL acl, DWORD aclLength, DWORD aclRevision) {
  if (!acl) return fail(ERROR_INVALID_PARAMETER);
  if (aclRevision != ACL_REVISION && aclRevision != ACL_REVISION_DS)
    return fail(ERROR_UNKNOWN_REVISION);
  // AclSize is a WORD, so the length must lie between the ACL header size and 0xFFFF.
  if (aclLength < sizeof(ACL) || aclLength > 0xFFFF) return fail(ERROR_INSUFFICIENT_BUFFER);
  acl->AclRevision = static_cast<BYTE>(aclRevision);
  acl->Sbz1 = 0;
  // Rounds down to a multiple of 4; for example, 30 becomes 28. Any ACE added later must fit in
  // the rounded size.
  acl->AclSize = static_cast<WORD>(aclLength & ~3u);  // ACLs are DWORD-aligned
  acl->AceCount = 0;
  acl->Sbz2 = 0;
  return TRUE;
}

BOOL IsValidAcl(PACL acl) {
  // The ACL's own AclSize is the bound. parseAcl checks each ACE's prefix, size, type and SID
  // within it.
  return acl && nx::security::parseAcl(acl, acl->AclSize).has_value();
}

BOOL AddAccessAllowedAce(PACL acl, DWORD aceRevision, DWORD accessMask, PSID sid) {
  return addAce(acl, aceRevision, ACCESS_ALLOWED_ACE_TYPE, 0, accessMask, sid);
}
BOOL AddAccessAllowedAceEx(PACL acl, DWORD aceRevision, DWORD aceFlags, DWORD accessMask,
                           PSID sid) {
  return addAce(acl, aceRevision, ACCESS_ALLOWED_ACE_TYPE, aceFlags, accessMask, sid);
}
BOOL AddAccessDeniedAce(PACL acl, DWORD aceRevision, DWORD accessMask, PSID sid) {
  return addAce(acl, aceRevision, ACCESS_DENIED_ACE_TYPE, 0, accessMask, sid);
}
BOOL AddAccessDeniedAceEx(PACL acl, DWORD aceRevision, DWORD aceFlags, DWORD accessMask,
                          PSID sid) {
  return addAce(acl, aceRevision, ACCESS_DENIED_ACE_TYPE, aceFlags, accessMask, sid);
}

// Returns a pointer into the caller's ACL, not a copy. The walk follows each ACE's size word,
// which IsValidAcl has already bounded.
BOOL GetAce(PACL acl, DWORD aceIndex, LPVOID* ace) {
  if (!acl || !ace || !IsValidAcl(acl)) return fail(ERROR_INVALID_PARAMETER);
  if (aceIndex >= acl->AceCount) return fail(ERROR_INVALID_PARAMETER);
  auto* p = reinterpret_cast<BYTE*>(acl) + sizeof(ACL);
  for (DWORD i = 0; i < aceIndex; ++i) {
    WORD size;
    std::memcpy(&size, p + 2, sizeof size);
    p += size;
  }
  *ace = p;
  return TRUE;
}

// Parses oldAcl into Ace values and applies the entries in order, so a later entry sees the
// changes made by earlier ones. It then sorts the ACEs into canonical order and serializes them
// into a LocalAlloc block, which the caller frees with LocalFree. oldAcl itself is never modified.
DWORD SetEntriesInAclW(ULONG count, PEXPLICIT_ACCESS_W entries, PACL oldAcl, PACL* newAcl) {
  if (!newAcl || (count > 0 && !entries)) return ERROR_INVALID_PARAMETER;
  *newAcl = nullptr;
  Acl acl;
  if (oldAcl) {
    auto parsed = nx::security::parseAcl(oldAcl, oldAcl->AclSize);
    if (!parsed) return ERROR_INVALID_ACL;
    acl = std::move(*parsed);
  }
  for (ULONG i = 0; i < count; ++i) {
    const EXPLICIT_ACCESS_W& e = entries[i];
    // NOT_USED_ACCESS entries are skipped before their trustee is examined, so any trustee is
    // accepted on them.
    if (e.grfAccessMode == NOT_USED_ACCESS) continue;
    if (e.Trustee.TrusteeForm != TRUSTEE_IS_SID || e.Trustee.pMultipleTrustee)
      return ERROR_INVALID_PARAMETER;
    const std::size_t sidLen = nx::security::sidLength(e.Trustee.ptstrName, SIZE_MAX);
    if (sidLen == 0) return ERROR_INVALID_SID;
    const auto* sidBytes = reinterpret_cast<const BYTE*>(e.Trustee.ptstrName);
    const Bytes sid(sidBytes, sidBytes + sidLen);
    // INHERITED_ACE is stripped, so an entry always yields an explicit ACE. Inherited ACEs carried
    // over from oldAcl are never matched by the removal or merge lambdas.
    const auto flags = static_cast<BYTE>(e.grfInheritance & VALID_INHERIT_FLAGS & ~INHERITED_ACE);
    auto explicitFor = [&](BYTE type) {
      return [&sid, type](const Ace& a) {
        return !(a.flags & INHERITED_ACE) && a.type == type && a.sid == sid;
      };
    };
    auto removeExplicit = [&](BYTE type) {
      std::erase_if(acl.aces, explicitFor(type));
    };
    // Adds the entry's ACE, merging it into an explicit one of the same kind and flags.
    auto merge = [&](BYTE type) {
      // Merging needs identical flags. For example, a grant with container-inherit for a SID that
      // already has a flagless explicit grant adds a second ACE. A matching ACE instead has the
      // masks ORed, so a read grant merged with a write grant becomes one read|write ACE.
      for (auto& a : acl.aces)
        if (explicitFor(type)(a) && a.flags == flags) {
          a.mask |= e.grfAccessPermissions;
          return;
        }
      acl.aces.push_back(Ace{type, flags, e.grfAccessPermissions, sid});
    };
    switch (e.grfAccessMode) {
      case SET_ACCESS:
        // SET_ACCESS drops both the explicit grants and the explicit denials for the SID, then
        // adds one grant with the entry's mask.
        removeExplicit(ACCESS_ALLOWED_ACE_TYPE);
        removeExplicit(ACCESS_DENIED_ACE_TYPE);
        acl.aces.push_back(Ace{ACCESS_ALLOWED_ACE_TYPE, flags, e.grfAccessPermissions, sid});
        break;
      case GRANT_ACCESS:
        merge(ACCESS_ALLOWED_ACE_TYPE);
        break;
      case DENY_ACCESS:
        merge(ACCESS_DENIED_ACE_TYPE);
        break;
      case REVOKE_ACCESS:
        // Only explicit grants are removed; explicit denials for the same SID remain.
        removeExplicit(ACCESS_ALLOWED_ACE_TYPE);
        break;
      default:
        return ERROR_INVALID_PARAMETER;  // audit entries belong in a SACL
    }
  }
  // The stable sort keeps the order within each rank. For example, [grant A, deny B, inherited C]
  // becomes [deny B, grant A, inherited C].
  std::stable_sort(acl.aces.begin(), acl.aces.end(), [](const Ace& a, const Ace& b) {
    return canonicalRank(a) < canonicalRank(b);
  });
  // The serialized AclSize and each ACE size are WORDs, so the total is checked before
  // serializing.
  if (nx::security::aclSize(acl) > 0xFFFF) return ERROR_INVALID_PARAMETER;
  const Bytes bytes = nx::security::serializeAcl(acl);
  void* out = LocalAlloc(LMEM_FIXED, bytes.size());
  if (!out) return ERROR_NOT_ENOUGH_MEMORY;
  std::memcpy(out, bytes.data(), bytes.size());
  *newAcl = static_cast<PACL>(out);
  return ERROR_SUCCESS;
}

// Zeroes the whole absolute structure, leaving no owner, group or ACLs and no control flags. The
// caller's buffer must hold a SECURITY_DESCRIPTOR.
BOOL InitializeSecurityDescriptor(PSECURITY_DESCRIPTOR descriptor, DWORD revision) {
  if (!descriptor) return fail(ERROR_INVALID_PARAMETER);
  if (revision != SECURITY_DESCRIPTOR_REVISION) return fail(ERROR_UNKNOWN_REVISION);
  auto* sd = static_cast<SECURITY_DESCRIPTOR*>(descriptor);
  std::memset(sd, 0, sizeof *sd);
  sd->Revision = SECURITY_DESCRIPTOR_REVISION;
  return TRUE;
}

BOOL IsValidSecurityDescriptor(PSECURITY_DESCRIPTOR descriptor) {
  // With the default bound of SIZE_MAX, parseDescriptor accepts either form in memory.
  if (nx::security::parseDescriptor(descriptor)) return TRUE;
  return fail(ERROR_INVALID_SECURITY_DESCR);
}

DWORD GetSecurityDescriptorLength(PSECURITY_DESCRIPTOR descriptor) {
  const auto d = nx::security::parseDescriptor(descriptor);
  if (!d) return 0;
  // The self-relative length is the size of the block produced by re-serializing the parsed
  // descriptor; an invalid descriptor gives 0 above.
  if (isSelfRelative(descriptor)) return static_cast<DWORD>(nx::security::toSelfRelative(*d).size());
  // The absolute form's length counts the structure and the parts it points to.
  std::size_t n = sizeof(SECURITY_DESCRIPTOR) + d->owner.size() + d->group.size();
  // The ACLs are counted only when parseDescriptor produced them, which requires their present
  // bits and a non-null ACL.
  if (d->dacl) n += nx::security::aclSize(*d->dacl);
  if (d->sacl) n += nx::security::aclSize(*d->sacl);
  return static_cast<DWORD>(n);
}

BOOL GetSecurityDescriptorControl(PSECURITY_DESCRIPTOR descriptor,
                                  SECURITY_DESCRIPTOR_CONTROL* control, LPDWORD revision) {
  // No revision check is made here; the fields are copied as they are.
  if (!descriptor || !control || !revision) return fail(ERROR_INVALID_PARAMETER);
  const auto* sd = static_cast<const SECURITY_DESCRIPTOR*>(descriptor);
  *control = sd->Control;
  *revision = sd->Revision;
  return TRUE;
}

BOOL SetSecurityDescriptorDacl(PSECURITY_DESCRIPTOR descriptor, BOOL daclPresent, PACL dacl,
                               BOOL daclDefaulted) {
  if (!descriptor) return fail(ERROR_INVALID_PARAMETER);
  auto* sd = static_cast<SECURITY_DESCRIPTOR*>(descriptor);
  if (sd->Revision != SECURITY_DESCRIPTOR_REVISION) return fail(ERROR_UNKNOWN_REVISION);
  // Only the absolute form can be changed in place, since it holds pointers; a self-relative block
  // is rejected.
  if (sd->Control & SE_SELF_RELATIVE) return fail(ERROR_INVALID_SECURITY_DESCR);
  // Both bits are cleared first, so flags from an earlier call do not linger. Clearing them when
  // daclPresent is FALSE leaves no DACL.
  sd->Control &= ~(SE_DACL_PRESENT | SE_DACL_DEFAULTED);
  if (daclPresent) {
    sd->Control |= SE_DACL_PRESENT;
    if (daclDefaulted) sd->Control |= SE_DACL_DEFAULTED;
    // Stores the caller's pointer, not a copy, so the ACL must stay alive while the descriptor is
    // used. A null dacl with daclPresent set gives the null DACL.
    sd->Dacl = dacl;
  } else {
    sd->Dacl = nullptr;
  }
  return TRUE;
}

namespace {

// Where a part of either form is: the pointer, or the block plus the offset.
template <class Part>
Part* partOf(PSECURITY_DESCRIPTOR descriptor, Part* SECURITY_DESCRIPTOR::*absolute,
             DWORD SECURITY_DESCRIPTOR_RELATIVE::*relative) {
  // In the absolute form the result is the stored pointer. In the self-relative form the header is
  // copied out with memcpy, and a nonzero offset becomes a pointer into the same block; an offset
  // of 0 means the part is absent.
  if (!isSelfRelative(descriptor)) return static_cast<SECURITY_DESCRIPTOR*>(descriptor)->*absolute;
  SECURITY_DESCRIPTOR_RELATIVE rel;
  std::memcpy(&rel, descriptor, sizeof rel);
  const DWORD offset = rel.*relative;
  return offset ? reinterpret_cast<Part*>(static_cast<BYTE*>(descriptor) + offset) : nullptr;
}

BOOL setSid(PSECURITY_DESCRIPTOR descriptor, PSID SECURITY_DESCRIPTOR::*field, PSID sid,
            SECURITY_DESCRIPTOR_CONTROL defaultedBit, BOOL defaulted) {
  if (!descriptor) return fail(ERROR_INVALID_PARAMETER);
  auto* sd = static_cast<SECURITY_DESCRIPTOR*>(descriptor);
  if (sd->Revision != SECURITY_DESCRIPTOR_REVISION) return fail(ERROR_UNKNOWN_REVISION);
  if (sd->Control & SE_SELF_RELATIVE) return fail(ERROR_INVALID_SECURITY_DESCR);
  // Stores the caller's SID pointer, not a copy, and sets or clears only this part's defaulted
  // bit.
  sd->*field = sid;
  sd->Control = defaulted ? (sd->Control | defaultedBit) : (sd->Control & ~defaultedBit);
  return TRUE;
}

BOOL getSid(PSECURITY_DESCRIPTOR descriptor, PSID SECURITY_DESCRIPTOR::*field,
            DWORD SECURITY_DESCRIPTOR_RELATIVE::*relative,
            SECURITY_DESCRIPTOR_CONTROL defaultedBit, PSID* sid, BOOL* defaulted) {
  if (!descriptor || !sid || !defaulted) return fail(ERROR_INVALID_PARAMETER);
  const auto* sd = static_cast<const SECURITY_DESCRIPTOR*>(descriptor);
  if (sd->Revision != SECURITY_DESCRIPTOR_REVISION) return fail(ERROR_UNKNOWN_REVISION);
  *sid = partOf<void>(descriptor, field, relative);
  *defaulted = (sd->Control & defaultedBit) ? TRUE : FALSE;
  return TRUE;
}

}  // namespace

BOOL GetSecurityDescriptorDacl(PSECURITY_DESCRIPTOR descriptor, BOOL* daclPresent, PACL* dacl,
                               BOOL* daclDefaulted) {
  if (!descriptor || !daclPresent || !dacl || !daclDefaulted)
    return fail(ERROR_INVALID_PARAMETER);
  const auto* sd = static_cast<const SECURITY_DESCRIPTOR*>(descriptor);
  if (sd->Revision != SECURITY_DESCRIPTOR_REVISION) return fail(ERROR_UNKNOWN_REVISION);
  *daclPresent = (sd->Control & SE_DACL_PRESENT) ? TRUE : FALSE;
  if (*daclPresent) {
    *dacl = partOf<ACL>(descriptor, &SECURITY_DESCRIPTOR::Dacl, &SECURITY_DESCRIPTOR_RELATIVE::Dacl);
    *daclDefaulted = (sd->Control & SE_DACL_DEFAULTED) ? TRUE : FALSE;
  }
  return TRUE;
}

BOOL SetSecurityDescriptorOwner(PSECURITY_DESCRIPTOR descriptor, PSID owner, BOOL defaulted) {
  // Each of these wrappers pairs the owner or group member pointer with that part's defaulted bit.
  return setSid(descriptor, &SECURITY_DESCRIPTOR::Owner, owner, SE_OWNER_DEFAULTED, defaulted);
}
BOOL GetSecurityDescriptorOwner(PSECURITY_DESCRIPTOR descriptor, PSID* owner, BOOL* defaulted) {
  return getSid(descriptor, &SECURITY_DESCRIPTOR::Owner, &SECURITY_DESCRIPTOR_RELATIVE::Owner,
                SE_OWNER_DEFAULTED, owner, defaulted);
}
BOOL SetSecurityDescriptorGroup(PSECURITY_DESCRIPTOR descriptor, PSID group, BOOL defaulted) {
  return setSid(descriptor, &SECURITY_DESCRIPTOR::Group, group, SE_GROUP_DEFAULTED, defaulted);
}
BOOL GetSecurityDescriptorGroup(PSECURITY_DESCRIPTOR descriptor, PSID* group, BOOL* defaulted) {
  return getSid(descriptor, &SECURITY_DESCRIPTOR::Group, &SECURITY_DESCRIPTOR_RELATIVE::Group,
                SE_GROUP_DEFAULTED, group, defaulted);
}

BOOL MakeSelfRelativeSD(PSECURITY_DESCRIPTOR absolute, PSECURITY_DESCRIPTOR selfRelative,
                        LPDWORD bufferLength) {
  if (!absolute || !bufferLength) return fail(ERROR_INVALID_PARAMETER);
  // Only an absolute descriptor is accepted as the source.
  if (isSelfRelative(absolute)) return fail(ERROR_INVALID_SECURITY_DESCR);
  const auto d = nx::security::parseDescriptor(absolute);
  if (!d) return fail(ERROR_INVALID_SECURITY_DESCR);
  const Bytes bytes = nx::security::toSelfRelative(*d);
  // A null or short output buffer stores the required length and fails with
  // ERROR_INSUFFICIENT_BUFFER, so a caller can query the size first and then call again.
  if (!selfRelative || *bufferLength < bytes.size()) {
    *bufferLength = static_cast<DWORD>(bytes.size());
    return fail(ERROR_INSUFFICIENT_BUFFER);
  }
  std::memcpy(selfRelative, bytes.data(), bytes.size());
  *bufferLength = static_cast<DWORD>(bytes.size());
  return TRUE;
}

HLOCAL LocalAlloc(UINT flags, SIZE_T bytes) {
  // A request for zero bytes allocates one byte, so a successful call never returns null. Flags
  // other than LMEM_ZEROINIT change nothing, and the returned handle is the pointer itself.
  void* p = (flags & LMEM_ZEROINIT) ? std::calloc(bytes ? bytes : 1, 1)
                                    : std::malloc(bytes ? bytes : 1);
  if (!p) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return p;
}

HLOCAL LocalFree(HLOCAL memory) {
  // Always returns null; std::free ignores a null pointer.
  std::free(memory);
  return nullptr;
}
