/*
 * Builds, once per process, the descriptor that keys without one of their own receive, using
 * well-known NT authority SIDs for SYSTEM, Administrators and Users.
 */
#include "key_descriptor.h"

#include "nxwin/registry.h"

namespace nx::registry::detail {

using nx::security::Ace;
using nx::security::Acl;
using nx::security::Bytes;
using nx::security::Descriptor;
using nx::security::makeSid;

const Descriptor& defaultKeyDescriptor() {
  // A function-local static is initialized only on the first call, even when several threads call
  // at once; every later call returns the same object.
  static const Descriptor d = [] {
    const SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    const Bytes system = makeSid(nt, {SECURITY_LOCAL_SYSTEM_RID});
    const Bytes admins = makeSid(nt, {SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS});
    const Bytes users = makeSid(nt, {SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_USERS});
    Descriptor out;
    out.control = SE_DACL_PRESENT;
    out.owner = admins;
    out.group = system;
    // CONTAINER_INHERIT_ACE on each entry passes it on to subkeys; Users get only KEY_READ, and
    // the other two get KEY_ALL_ACCESS.
    out.dacl = Acl{ACL_REVISION,
                   {Ace{ACCESS_ALLOWED_ACE_TYPE, CONTAINER_INHERIT_ACE, KEY_ALL_ACCESS, system},
                    Ace{ACCESS_ALLOWED_ACE_TYPE, CONTAINER_INHERIT_ACE, KEY_ALL_ACCESS, admins},
                    Ace{ACCESS_ALLOWED_ACE_TYPE, CONTAINER_INHERIT_ACE, KEY_READ, users}}};
    return out;
  }();
  return d;
}

}  // namespace nx::registry::detail
