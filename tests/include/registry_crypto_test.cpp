// MD5 and RC4 against their published test vectors: the protected record's golden bytes
// are only as trustworthy as these two.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Md5.h"
#include "Rc4.h"

namespace {

// Lowercase hex, two characters per byte with the high nibble first: {0x0F, 0xA0} gives "0fa0".
std::string hex(const std::uint8_t* p, std::size_t n) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < n; ++i) {
    out.push_back(kDigits[p[i] >> 4]);
    out.push_back(kDigits[p[i] & 15]);
  }
  return out;
}

// Hashes only the string's bytes and no terminator, so the empty case hashes zero bytes.
std::string md5Hex(const std::string& message) {
  const auto d = CMd5::Of(message.data(), message.size());
  return hex(d.data(), d.size());
}

}  // namespace

TEST(Md5, MatchesTheRfc1321TestSuite) {
  struct Case {
    const char* message;
    const char* digest;
  };
  const Case cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  // The message is streamed into the failure so that a mismatch names its case.
  for (const auto& c : cases) EXPECT_EQ(md5Hex(c.message), c.digest) << '"' << c.message << '"';
}

TEST(Md5, PaddingBoundariesAndPiecewiseUpdatesAgree) {
  // Lengths around the 56-byte padding limit and the 64-byte block exercise both padding
  // branches; feeding the same bytes one at a time must not change the digest.
  for (std::size_t length : {55u, 56u, 57u, 63u, 64u, 65u, 119u, 120u, 128u}) {
    // Cycles through the alphabet so that bytes differ by position: length 57 gives two alphabets
    // and then "abcde".
    std::string message(length, '\0');
    for (std::size_t i = 0; i < length; ++i) message[i] = static_cast<char>('a' + i % 26);
    CMd5 piecewise;
    for (char c : message) piecewise.Update(&c, 1);
    EXPECT_EQ(piecewise.Final(), CMd5::Of(message.data(), message.size())) << length;
  }
  // A million 'a's, the long vector of the published MD5 test suites.
  CMd5 md5;
  const std::string chunk(1000, 'a');
  // A thousand updates of 1000 bytes each make up the million bytes.
  for (int i = 0; i < 1000; ++i) md5.Update(chunk.data(), chunk.size());
  const auto d = md5.Final();
  EXPECT_EQ(hex(d.data(), d.size()), "7707d6ae4e027c70eea2a935c2296f21");
}

// If Final left state behind, "garbage" would prefix "abc" and the digest of "abc" alone would not
// match.
TEST(Md5, FinalResetsForTheNextMessage) {
  CMd5 md5;
  md5.Update("garbage", 7);
  md5.Final();
  md5.Update("abc", 3);
  const auto d = md5.Final();
  EXPECT_EQ(hex(d.data(), d.size()), "900150983cd24fb0d6963f7d28e17f72");
}

TEST(Rc4, MatchesTheRfc6229KeystreamFor40BitKey) {
  const std::uint8_t key[] = {0x01, 0x02, 0x03, 0x04, 0x05};
  CRc4 rc4(key, sizeof key);
  // 272 bytes reach the end of the last checked block, which covers offsets 256 to 271.
  std::vector<std::uint8_t> stream(272);
  for (auto& b : stream) b = rc4.Next();
  EXPECT_EQ(hex(stream.data() + 0, 16), "b2396305f03dc027ccc3524a0a1118a8");
  EXPECT_EQ(hex(stream.data() + 16, 16), "6982944f18fc82d589c403a47a0d0919");
  EXPECT_EQ(hex(stream.data() + 240, 16), "28cb1132c96ce286421dcaadb8b69eae");
  EXPECT_EQ(hex(stream.data() + 256, 16), "1cfcf62b03eddb641d77dfcf7f8d8c93");
}

TEST(Rc4, EncryptsTheClassicTextExamples) {
  struct Case {
    std::string key, plain, cipher;
  };
  const Case cases[] = {
      {"Key", "Plaintext", "bbf316e8d940af0ad3"},
      {"Wiki", "pedia", "1021bf0420"},
      {"Secret", "Attack at dawn", "4543cb48deea40ac797757fb1333"},
  };
  for (const auto& c : cases) {
    CRc4 rc4(c.key.data(), c.key.size());
    std::vector<std::uint8_t> out;
    // Each plaintext byte is XOR'ed with the next keystream byte, so the same loop also deciphers.
    for (char p : c.plain) out.push_back(static_cast<std::uint8_t>(p) ^ rc4.Next());
    EXPECT_EQ(hex(out.data(), out.size()), c.cipher) << c.key;
  }
}

TEST(Rc4, DiscardSkipsKeystream) {
  const std::uint8_t key[] = {0x01, 0x02, 0x03, 0x04, 0x05};
  CRc4 rc4(key, sizeof key);
  // After 240 skipped bytes, the next 16 must equal the block at offset 240 in the keystream test
  // above.
  rc4.Discard(240);
  std::uint8_t block[16];
  for (auto& b : block) b = rc4.Next();
  EXPECT_EQ(hex(block, 16), "28cb1132c96ce286421dcaadb8b69eae");
}
