// The file logger's records as people read them: its UTF-16LE text (after the byte-order
// mark) turned into UTF-8 with "\n" line ends.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace nx::tools {

struct LogText {
  std::string utf8;            // the whole lines taken, as UTF-8
  std::size_t bytesUsed = 0;   // how many of the given bytes they came from (always even)
};

// Only whole lines are taken unless `partialToo`, so that a line still being written waits
// for the next read; with `partialToo` everything is taken and an unfinished last line gets
// its "\n". An odd last byte is half a character and is left for later. Unpaired
// surrogates become U+FFFD. Costs one pass over the bytes.
LogText decodeLogText(std::string_view bytes, bool partialToo);

}  // namespace nx::tools
