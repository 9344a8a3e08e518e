// Debugger output. Nothing listens on a machine by default, so the text is dropped. A
// person or a test that wants to see it creates <machine>/debug-output.log; every call
// then appends its text there as UTF-8, in one write so that processes do not interleave.
#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "nxwin/codepage.h"
#include "nxwin/debug.h"
#include "nxwin/machine.h"
#include "nxwin/text.h"

namespace {

void appendToListener(const std::string& utf8) {
  if (utf8.empty()) return;
  const auto listener = nx::machine::root() / "debug-output.log";
  const int fd = ::open(listener.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return;  // no listener
  std::size_t done = 0;
  while (done < utf8.size()) {
    const ssize_t n = ::write(fd, utf8.data() + done, utf8.size() - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
}

}  // namespace

void OutputDebugStringW(LPCWSTR text) {
  if (text == nullptr) return;
  appendToListener(nx::text::toUtf8(std::u16string_view(text, nx::text::length(text))));
}

// Narrow text is in the machine's ANSI code page, as it is for the A calls of Windows.
void OutputDebugStringA(LPCSTR text) {
  if (text == nullptr || *text == '\0') return;
  appendToListener(nx::text::toUtf8(nx::codepage::toWide(CP_ACP, text)));
}
