/*
 * Holds a private profile file as a list of lines and serves lookups and edits on it, keeping the
 * file's own encoding for the write back. load decodes the bytes as UTF-16LE, UTF-8 or the ANSI
 * code page by their leading mark and splits the text into lines; the queries and edits find a
 * section's range of lines, then a key inside it. serialise turns the lines back into bytes. The
 * write path runs under ProfileWriteLock on the folder, and replaceFileContent swaps in the new
 * content in one rename.
 */
#include "profile_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <mutex>

#include "nxwin/codepage.h"
#include "nxwin/errors.h"
#include "nxwin/host_errors.h"
#include "nxwin/machine.h"
#include "nxwin/text.h"

namespace nx::files {

namespace {

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";

bool isBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

std::u16string_view trim(std::u16string_view s) {
  while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
  return s;
}

// The name of a "[section]" line, or nothing for other lines.
std::optional<std::u16string_view> sectionName(std::u16string_view line) {
  const auto t = trim(line);
  if (t.empty() || t.front() != u'[') return std::nullopt;
  const auto close = t.find(u']');
  if (close == std::u16string_view::npos) return std::nullopt;
  // Text after the closing bracket is ignored: "[ab] x" names section "ab", and "[]" names the
  // empty section.
  return trim(t.substr(1, close - 1));
}

// The key of a "key=value" line, or nothing for other lines.
std::optional<std::u16string_view> keyName(std::u16string_view line) {
  const auto t = trim(line);
  // Lines starting with ';' are comments, and lines starting with '[' are headers, so neither can
  // hold a key.
  if (t.empty() || t.front() == u';' || t.front() == u'[') return std::nullopt;
  const auto eq = t.find(u'=');
  if (eq == std::u16string_view::npos) return std::nullopt;
  return trim(t.substr(0, eq));
}

std::u16string decodeAnsi(const std::string& bytes) { return nx::codepage::toWide(CP_ACP, bytes); }

std::string encodeAnsi(const std::u16string& text) { return nx::codepage::toNarrow(CP_ACP, text); }

}  // namespace

std::optional<ProfileFile> ProfileFile::load(const std::filesystem::path& host) {
  ProfileFile file;
  std::ifstream in(host, std::ios::binary);
  if (!in) {
    const int e = errno;
    std::error_code ec;
    // A missing file is not an error: it loads as an empty profile in the ANSI encoding.
    if (!std::filesystem::exists(host, ec)) return file;
    SetLastError(nx::host::win32FromErrno(e, host));
    return std::nullopt;
  }
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::u16string text;
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
      static_cast<unsigned char>(bytes[1]) == 0xFE) {
    file.encoding_ = Encoding::Utf16;
    // Each pair of bytes after the mark makes one little-endian code unit; a lone last byte is
    // dropped, as the loop needs both bytes.
    for (std::size_t i = 2; i + 1 < bytes.size(); i += 2)
      text.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                           (static_cast<unsigned char>(bytes[i + 1]) << 8)));
  } else if (bytes.starts_with(kUtf8Mark)) {
    file.encoding_ = Encoding::Utf8;
    text = nx::text::fromUtf8(std::string_view(bytes).substr(kUtf8Mark.size()));
  } else {
    text = decodeAnsi(bytes);
  }
  // Splits at '\n' and drops a '\r' before it, so "a\r\nb" gives "a" and "b"; a final line ending
  // adds no empty line, and an empty file gives no lines.
  std::size_t start = 0;
  while (start < text.size()) {
    auto end = text.find(u'\n', start);
    if (end == std::u16string::npos) end = text.size();
    std::u16string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == u'\r') line.pop_back();
    file.lines_.push_back(std::move(line));
    start = end + 1;
  }
  return file;
}

std::optional<ProfileFile::Range> ProfileFile::findSection(std::u16string_view section) const {
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    const auto name = sectionName(lines_[i]);
    // Only the first matching section is used; a later header with the same name is never reached
    // by lookups or edits.
    if (!name || !nx::text::equalsNoCase(*name, trim(section))) continue;
    std::size_t end = i + 1;
    while (end < lines_.size() && !sectionName(lines_[end])) ++end;
    return Range{i, end};
  }
  return std::nullopt;
}

std::optional<std::size_t> ProfileFile::findKey(const Range& range, std::u16string_view key) const {
  for (std::size_t i = range.header + 1; i < range.end; ++i) {
    const auto name = keyName(lines_[i]);
    if (name && nx::text::equalsNoCase(*name, trim(key))) return i;
  }
  return std::nullopt;
}

std::optional<std::u16string> ProfileFile::value(std::u16string_view section,
                                                 std::u16string_view key) const {
  const auto range = findSection(section);
  if (!range) return std::nullopt;
  const auto at = findKey(*range, key);
  if (!at) return std::nullopt;
  const std::u16string_view line = lines_[*at];
  // The value is everything after the first '=' with blanks trimmed, so "k = a=b " gives "a=b".
  return std::u16string(trim(line.substr(line.find(u'=') + 1)));
}

std::vector<std::u16string> ProfileFile::sections() const {
  std::vector<std::u16string> out;
  for (const auto& line : lines_)
    if (const auto name = sectionName(line)) out.emplace_back(*name);
  return out;
}

std::vector<std::u16string> ProfileFile::keys(std::u16string_view section) const {
  std::vector<std::u16string> out;
  if (const auto range = findSection(section))
    for (std::size_t i = range->header + 1; i < range->end; ++i)
      if (const auto name = keyName(lines_[i])) out.emplace_back(*name);
  return out;
}

void ProfileFile::set(std::u16string_view section, std::u16string_view key, std::u16string_view value) {
  // The new line is written as "key=value" with the key trimmed and the value as given, replacing
  // whatever spacing the old line had.
  std::u16string line(trim(key));
  line += u'=';
  line += value;
  const auto range = findSection(section);
  if (!range) {
    std::u16string header(1, u'[');
    header.append(trim(section));
    header.push_back(u']');
    // A section not yet present is added at the end of the file, its header followed by the new
    // key.
    lines_.push_back(std::move(header));
    lines_.push_back(std::move(line));
    return;
  }
  if (const auto at = findKey(*range, key)) {
    lines_[*at] = std::move(line);
    return;
  }
  // After the section's last non-blank line, so that blank lines keep separating sections.
  std::size_t insertAt = range->end;
  while (insertAt > range->header + 1 && trim(lines_[insertAt - 1]).empty()) --insertAt;
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(insertAt), std::move(line));
}

void ProfileFile::removeKey(std::u16string_view section, std::u16string_view key) {
  if (const auto range = findSection(section))
    if (const auto at = findKey(*range, key)) lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(*at));
}

void ProfileFile::removeSection(std::u16string_view section) {
  if (const auto range = findSection(section))
    lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(range->header),
                 lines_.begin() + static_cast<std::ptrdiff_t>(range->end));
}

std::string ProfileFile::serialise() const {
  std::u16string text;
  for (const auto& line : lines_) {
    text += line;
    // Every line, the last included, ends with "\r\n", so a file loaded without a final line
    // ending gets one when written back.
    text += u"\r\n";
  }
  if (encoding_ == Encoding::Ansi) return encodeAnsi(text);
  if (encoding_ == Encoding::Utf8) return std::string(kUtf8Mark) + nx::text::toUtf8(text);
  // The UTF-16LE mark is written first, then each code unit low byte first, as load reads it.
  std::string bytes = "\xFF\xFE";
  for (char16_t c : text) {
    bytes.push_back(static_cast<char>(c & 0xFF));
    bytes.push_back(static_cast<char>(c >> 8));
  }
  return bytes;
}

std::optional<std::filesystem::path> profileHostPath(const char16_t* fileName) {
  if (!fileName || !*fileName) return std::nullopt;
  std::u16string_view name(fileName);
  // A name with no separator and no ':' is taken as relative to C:\Windows, so "app.ini" maps
  // through C:\Windows\app.ini.
  const bool bare = name.find_first_of(u"\\/:") == std::u16string_view::npos;
  return nx::machine::hostPath(bare ? u"C:\\Windows\\" + std::u16string(name) : std::u16string(name));
}

ProfileWriteLock::ProfileWriteLock(const std::filesystem::path& folder) {
  // Writers lock the file's folder: the file itself is replaced by every write.
  fd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd_ >= 0)
    while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
    }
}

ProfileWriteLock::~ProfileWriteLock() {
  if (fd_ >= 0) ::close(fd_);  // closing drops the lock
}

DWORD replaceFileContent(const std::filesystem::path& host, const std::string& bytes) {
  static std::atomic<unsigned> counter{0};
  // A hidden name of this process and call beside the file, so that the rename stays on
  // one file system.
  std::string name(1, '.');
  name.append(host.filename().string());
  name.append(1, '.').append(std::to_string(::getpid()));
  // Example: for win.ini in process 42, the first call uses ".win.ini.42.0.tmp"; the counter keeps
  // names apart between threads of one process.
  name.append(1, '.').append(std::to_string(counter++));
  name.append(".tmp");
  const std::filesystem::path temp = host.parent_path() / name;
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    const int e = errno;
    return nx::host::win32FromErrno(e, temp);
  }
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    // A write cut short by a signal is simply tried again; a short write continues from where it
    // stopped.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int e = errno;
      ::close(fd);
      ::unlink(temp.c_str());
      return nx::host::win32FromErrno(e);
    }
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
  // rename replaces the target in one step within one file system, so a reader opens either the
  // old content or the new, never part of it.
  if (::rename(temp.c_str(), host.c_str()) != 0) {
    const int e = errno;
    ::unlink(temp.c_str());
    return nx::host::win32FromErrno(e, host);
  }
  return ERROR_SUCCESS;
}

}  // namespace nx::files
