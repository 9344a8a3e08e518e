// Stored security descriptors come back from the registry database as bytes: only the
// self-relative form with every part inside the block is read.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "security_model.h"

namespace {

using nx::security::Bytes;

// Owner SYSTEM, group Administrators' authority, a DACL allowing Everyone full access.
Bytes validBlock() {
  nx::security::Descriptor d;
  d.control = SE_DACL_PRESENT;
  d.owner = nx::security::makeSid(SECURITY_NT_AUTHORITY, {18});
  d.group = nx::security::makeSid(SECURITY_NT_AUTHORITY, {32, 544});
  nx::security::Acl acl;
  acl.aces.push_back({ACCESS_ALLOWED_ACE_TYPE, 0, 0xF003F,
                      nx::security::makeSid(SECURITY_WORLD_SID_AUTHORITY, {0})});
  d.dacl = acl;
  return nx::security::toSelfRelative(d);
}

// Copies the header out with memcpy, so the byte buffer needs no alignment; the block must be at
// least the header's size.
SECURITY_DESCRIPTOR_RELATIVE headerOf(const Bytes& b) {
  SECURITY_DESCRIPTOR_RELATIVE h;
  std::memcpy(&h, b.data(), sizeof h);
  return h;
}

void setHeader(Bytes& b, const SECURITY_DESCRIPTOR_RELATIVE& h) { std::memcpy(b.data(), &h, sizeof h); }

}  // namespace

// Parsing the writer's block and serializing the result again must give identical bytes.
TEST(StoredDescriptor, ValidBlockReadsBackWhole) {
  const Bytes block = validBlock();
  const auto d = nx::security::parseDescriptor(block.data(), block.size());
  ASSERT_TRUE(d);
  EXPECT_EQ(nx::security::toSelfRelative(*d), block);
}

// Each case spoils a fresh valid block in one place; parsing must then return nothing.
TEST(StoredDescriptor, MalformedBlocksAreRefused) {
  struct Case {
    const char* what;
    std::function<void(Bytes&)> spoil;
  };
  const Case cases[] = {
      {"the absolute form, whose pointers mean nothing once stored",
       [](Bytes& b) {
         auto h = headerOf(b);
         // Clearing SE_SELF_RELATIVE keeps the offsets in place but marks them as pointers.
         h.Control &= static_cast<SECURITY_DESCRIPTOR_CONTROL>(~SE_SELF_RELATIVE);
         setHeader(b, h);
       }},
      {"shorter than its header", [](Bytes& b) { b.resize(12); }},
      {"cut inside its parts", [](Bytes& b) { b.resize(b.size() - 1); }},
      {"an owner offset past the end",
       [](Bytes& b) {
         auto h = headerOf(b);
         // An owner offset equal to the block size points just past the last byte.
         h.Owner = static_cast<DWORD>(b.size());
         setHeader(b, h);
       }},
      {"an offset inside the header",
       [](Bytes& b) {
         auto h = headerOf(b);
         // Offset 4 lands inside the 20-byte relative header itself.
         h.Group = 4;
         setHeader(b, h);
       }},
      {"a DACL size beyond the block",
       [](Bytes& b) {
         const auto h = headerOf(b);
         const WORD size = 0xFFFF;
         // AclSize sits 2 bytes into the ACL header.
         std::memcpy(b.data() + h.Dacl + 2, &size, sizeof size);
       }},
      {"more ACEs than the DACL holds",
       [](Bytes& b) {
         const auto h = headerOf(b);
         const WORD count = 2;
         // AceCount sits 4 bytes into the ACL header; the DACL holds one ACE, so 2 overstates it.
         std::memcpy(b.data() + h.Dacl + 4, &count, sizeof count);
       }},
      {"a SID claiming more sub-authorities than there are bytes",
       [](Bytes& b) { b[headerOf(b).Group + 1] = 15; }},
      {"a revision that is not 1", [](Bytes& b) { b[0] = 2; }},
  };
  for (const auto& c : cases) {
    // A new block for each case, so one spoil cannot hide another.
    Bytes block = validBlock();
    c.spoil(block);
    EXPECT_FALSE(nx::security::parseDescriptor(block.data(), block.size())) << c.what;
  }
}
