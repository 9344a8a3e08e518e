/*
 * Decodes UTF-16LE log bytes into UTF-8 lines in three steps: pair the bytes into code units, cut
 * at the last newline unless partialToo, and drop the CR of each CR LF.
 */
#include "log_text_reader.h"

#include "nxwin/text.h"

namespace nx::tools {

LogText decodeLogText(std::string_view bytes, bool partialToo) {
  std::u16string text;
  text.reserve(bytes.size() / 2);
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
    text.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                         (static_cast<unsigned char>(bytes[i + 1]) << 8)));
  std::size_t end = text.size();
  if (!partialToo) {
    const std::size_t lastNewline = text.rfind(u'\n');
    end = lastNewline == std::u16string::npos ? 0 : lastNewline + 1;
  }
  // CR LF becomes LF; a CR elsewhere stays.
  std::u16string cleaned;
  cleaned.reserve(end);
  for (std::size_t i = 0; i < end; ++i)
    if (!(text[i] == u'\r' && i + 1 < end && text[i + 1] == u'\n')) cleaned.push_back(text[i]);
  LogText out;
  out.utf8 = nx::text::toUtf8(cleaned);
  if (partialToo && !cleaned.empty() && cleaned.back() != u'\n') out.utf8.push_back('\n');
  // bytesUsed counts code units before the CRs were dropped, so it matches the input; e.g. for
  // "a\r\nb" (8 bytes) without partialToo, end is 3 and 6 bytes are used.
  out.bytesUsed = end * 2;
  return out;
}

}  // namespace nx::tools
