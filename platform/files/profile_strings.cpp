// The private profile calls over ProfileFile.
#include "nxwin/profile_strings.h"

#include <string>
#include <vector>

#include "nxwin/errors.h"
#include "nxwin/text.h"
#include "profile_file.h"

namespace {

using nx::files::ProfileFile;

BOOL fail(DWORD code) {
  SetLastError(code);
  return FALSE;
}

// Loads, edits and writes back one profile file under the machine-wide writer lock.
template <class Edit>
BOOL editProfile(LPCWSTR fileName, Edit edit) {
  // A null or empty file name gives no host path and so ERROR_PATH_NOT_FOUND.
  const auto host = nx::files::profileHostPath(fileName);
  if (!host) return fail(ERROR_PATH_NOT_FOUND);
  std::error_code ec;
  // The file's folder has to exist; editing never creates it.
  if (!std::filesystem::is_directory(host->parent_path(), ec)) return fail(ERROR_PATH_NOT_FOUND);
  // The lock is held from load to write, so two writers cannot each load the old content and then
  // lose each other's edit.
  nx::files::ProfileWriteLock lock(host->parent_path());
  auto file = ProfileFile::load(*host);
  // load has already set the last error when the file exists but cannot be read.
  if (!file) return FALSE;
  edit(*file);
  const DWORD error = nx::files::replaceFileContent(*host, file->serialise());
  if (error != ERROR_SUCCESS) return fail(error);
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

// Copies a list of NUL-terminated names ending with an extra NUL, cut to fit as Windows
// does: returns size - 2 when the list had to be cut.
DWORD copyNameList(const std::vector<std::u16string>& names, LPWSTR buffer, DWORD size) {
  // A buffer of one character gets only an empty string, and a null or zero-sized buffer is never
  // written.
  if (size < 2) {
    if (size == 1) buffer[0] = u'\0';
    return 0;
  }
  std::u16string list;
  for (const auto& n : names) {
    list += n;
    list += u'\0';
  }
  // Example: names "a" and "bc" make "a\0bc\0" of 5 characters; with size 6 they fit with the
  // closing NUL and 5 is returned.
  if (list.size() + 1 <= size) {
    list.copy(buffer, list.size());
    buffer[list.size()] = u'\0';
    return static_cast<DWORD>(list.size());
  }
  // Cut to fit: with size 4 the buffer gets "a\0b", then two NULs, and 2 is returned.
  list.copy(buffer, size - 2);
  buffer[size - 2] = u'\0';
  buffer[size - 1] = u'\0';
  return size - 2;
}

}  // namespace

BOOL WritePrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR value, LPCWSTR fileName) {
  if (!section || !fileName) return fail(ERROR_INVALID_PARAMETER);
  return editProfile(fileName, [&](ProfileFile& f) {
    // A null key removes the whole section and a null value removes just the key; otherwise the
    // key is set.
    if (!key)
      f.removeSection(section);
    else if (!value)
      f.removeKey(section, key);
    else
      f.set(section, key, value);
  });
}

BOOL WritePrivateProfileStructW(LPCWSTR section, LPCWSTR key, LPVOID data, UINT size,
                                LPCWSTR fileName) {
  if (!section || !key || !fileName || (!data && size)) return fail(ERROR_INVALID_PARAMETER);
  // Null data with size zero removes the key, as WritePrivateProfileStringW does with a null
  // value.
  if (!data) return WritePrivateProfileStringW(section, key, nullptr, fileName);
  const auto* bytes = static_cast<const BYTE*>(data);
  std::u16string text;
  text.reserve(2 * size + 2);
  unsigned sum = 0;
  for (UINT i = 0; i < size; ++i) {
    text += nx::text::hexDigit(bytes[i] >> 4);
    text += nx::text::hexDigit(bytes[i] & 0xF);
    sum += bytes[i];
  }
  // The checksum is the low byte of the sum of the data bytes. Example: bytes 12 and FF sum to 111
  // hex, so "12FF" gets "11" and the value is "12FF11".
  text += nx::text::hexDigit((sum >> 4) & 0xF);
  text += nx::text::hexDigit(sum & 0xF);
  return WritePrivateProfileStringW(section, key, text.c_str(), fileName);
}

DWORD GetPrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR defaultValue, LPWSTR buffer,
                               DWORD size, LPCWSTR fileName) {
  if (!buffer || size == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  buffer[0] = u'\0';
  const auto host = nx::files::profileHostPath(fileName);
  std::optional<ProfileFile> file;
  if (host) file = ProfileFile::load(*host);
  // A null name, an unreadable file or a missing file all read as an empty profile, so the default
  // value is returned.
  if (!file) file = ProfileFile{};
  // A null section lists all section names, and a null key lists the keys of that section, both in
  // the list form of copyNameList.
  if (!section) return copyNameList(file->sections(), buffer, size);
  if (!key) return copyNameList(file->keys(section), buffer, size);
  const std::u16string found = file->value(section, key).value_or(defaultValue ? defaultValue : u"");
  // The value is cut to size - 1 characters so that the closing NUL always fits; the count
  // returned excludes the NUL.
  const std::size_t n = std::min<std::size_t>(found.size(), size - 1);
  found.copy(buffer, n);
  buffer[n] = u'\0';
  // The last error tells a found key apart from a returned default, which may look the same in the
  // buffer.
  SetLastError(file->value(section, key) ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND);
  return static_cast<DWORD>(n);
}

BOOL GetPrivateProfileStructW(LPCWSTR section, LPCWSTR key, LPVOID data, UINT size,
                              LPCWSTR fileName) {
  if (!section || !key || !data) return fail(ERROR_INVALID_PARAMETER);
  const auto host = nx::files::profileHostPath(fileName);
  if (!host) return fail(ERROR_PATH_NOT_FOUND);
  const auto file = ProfileFile::load(*host);
  if (!file) return FALSE;
  const auto text = file->value(section, key);
  if (!text) return fail(ERROR_FILE_NOT_FOUND);
  // The text must hold two hex digits per byte plus two for the checksum; for size 2 that is 6
  // characters.
  if (text->size() != 2 * static_cast<std::size_t>(size) + 2) return fail(ERROR_BAD_LENGTH);
  std::vector<BYTE> bytes(size + 1);
  for (std::size_t i = 0; i <= size; ++i) {
    const int hi = nx::text::hexDigitValue((*text)[2 * i]);
    const int lo = nx::text::hexDigitValue((*text)[2 * i + 1]);
    if (hi < 0 || lo < 0) return fail(ERROR_INVALID_DATA);
    bytes[i] = static_cast<BYTE>(hi * 16 + lo);
  }
  unsigned sum = 0;
  for (UINT i = 0; i < size; ++i) sum += bytes[i];
  // Only the checksum's low byte is compared, as written by WritePrivateProfileStructW; on any
  // mismatch the caller's buffer is left unchanged.
  if (static_cast<BYTE>(sum) != bytes[size]) return fail(ERROR_INVALID_DATA);
  std::copy(bytes.begin(), bytes.begin() + size, static_cast<BYTE*>(data));
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}
