// The context block of an ETW event: its golden bytes, and reading it back.
#include <gtest/gtest.h>

#include "ETWEventContext.h"

namespace {

using ETWLogging::internal::ContextBlock;
using ETWLogging::internal::ETWEventContext;
using ETWLogging::internal::ReadContextBlock;
using ETWLogging::internal::WriteContextBlock;

// Every number uses distinct bytes so that the golden bytes reveal the byte order. The empty
// function covers a zero-length string, and the group's U+00E9 shows that code units are stored
// unchanged as UTF-16.
ETWEventContext sample() {
  ETWEventContext c;
  c.processId = 0x01020304;
  c.threadId = 0x0A0B0C0D;
  c.executable = u"nx";
  c.file = u"F";
  c.function = u"";
  c.line = 117;
  c.moduleFolder = u"Z:\\";
  c.moduleVersion = u"1";
  c.group = u"G\u00E9";
  c.textBytes = 0x1122334455667788ull;
  return c;
}

std::vector<BYTE> bytesOf(const ContextBlock& b) { return {b.data(), b.data() + b.size()}; }

TEST(EtwContextBlock, GoldenBytes) {
  ContextBlock block;
  WriteContextBlock(sample(), block);
  // The layout shown has 32-bit little-endian ids and line number. Each string is a 16-bit
  // code-unit count followed by its UTF-16LE units, with no terminator, and the 64-bit text length
  // comes last.
  const std::vector<BYTE> expected = {
      0x04, 0x03, 0x02, 0x01,                          // process id
      0x0D, 0x0C, 0x0B, 0x0A,                          // thread id
      0x02, 0x00, 'n', 0, 'x', 0,                      // executable
      0x01, 0x00, 'F', 0,                              // file
      0x00, 0x00,                                      // function
      117, 0, 0, 0,                                    // line
      0x03, 0x00, 'Z', 0, ':', 0, '\\', 0,             // module folder
      0x01, 0x00, '1', 0,                              // module version
      0x02, 0x00, 'G', 0, 0xE9, 0,                     // group
      0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11,  // text length
  };
  EXPECT_EQ(bytesOf(block), expected);
}

TEST(EtwContextBlock, ReadsBackOnlyWholeBlocks) {
  ContextBlock block;
  WriteContextBlock(sample(), block);
  auto bytes = bytesOf(block);
  const auto read = ReadContextBlock(bytes);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->group, u"G\u00E9");
  EXPECT_EQ(read->line, 117u);
  EXPECT_EQ(read->textBytes, 0x1122334455667788ull);
  // Every proper prefix, the empty one included, must be refused.
  for (std::size_t cut = 0; cut < bytes.size(); ++cut)
    EXPECT_FALSE(ReadContextBlock(std::span(bytes).first(cut))) << "cut at " << cut;
  bytes.push_back(0);
  EXPECT_FALSE(ReadContextBlock(bytes)) << "a trailing byte";
  // A count larger than the bytes that follow.
  bytes = bytesOf(block);
  // Byte 8 is the low byte of the executable's count. Setting it to 0xFF claims 255 code units,
  // far more than the bytes that remain.
  bytes[8] = 0xFF;
  EXPECT_FALSE(ReadContextBlock(bytes));
}

TEST(EtwContextBlock, GrowsPastItsInlineAreaAndCutsOverlongStrings) {
  ETWEventContext c = sample();
  // Seventy thousand units exceed the largest value a 16-bit count can hold, 65535.
  c.function = std::u16string(70000, u'f');
  ContextBlock block;
  WriteContextBlock(c, block);
  EXPECT_GT(block.capacity(), ContextBlock::kInlineBytes);
  const auto read = ReadContextBlock(bytesOf(block));
  ASSERT_TRUE(read) << "an overlong string must not corrupt the block";
  // The string is cut to the largest count that fits, and the fields after it still read back
  // intact.
  EXPECT_EQ(read->function.size(), 65535u);
  EXPECT_EQ(read->moduleFolder, u"Z:\\");

  ContextBlock growing;
  const std::vector<BYTE> chunk(200, 7);
  // Two hundred bytes fit in the inline area, so the capacity stays unchanged.
  growing.append(chunk.data(), chunk.size());
  EXPECT_EQ(growing.capacity(), ContextBlock::kInlineBytes);
  growing.append(chunk.data(), chunk.size());
  // Four hundred bytes are needed, which is more than half again the inline capacity, so the
  // needed size is taken.
  EXPECT_EQ(growing.capacity(), 400u) << "to the size needed when that exceeds half again";
  growing.append(chunk.data(), 10);
  // After that, 410 bytes are needed. Half again 400 is 600, which is larger, so 600 is taken.
  EXPECT_EQ(growing.capacity(), 600u) << "half its capacity again";
  EXPECT_EQ(growing.size(), 410u);
  EXPECT_EQ(growing.data()[409], 7);
}

}  // namespace
