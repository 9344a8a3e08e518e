// Known folders: fixed places on the machine's drive C:.
#include "nxwin/known_folders.h"

#include <cstring>
#include <string>

#include "nxwin/errors.h"
#include "nxwin/files.h"

const KNOWNFOLDERID FOLDERID_System = {0x1AC14E77, 0x02E7, 0x4E5D, {0xB7, 0x44, 0x2E, 0xB1, 0xAE, 0x51, 0x98, 0xB7}};
const KNOWNFOLDERID FOLDERID_Windows = {0xF38BF404, 0x1D43, 0x42F2, {0x93, 0x05, 0x67, 0xDE, 0x0B, 0x28, 0xFC, 0x23}};
const KNOWNFOLDERID FOLDERID_ProgramData = {0x62AB5D82, 0xFDC1, 0x4DC3, {0xA9, 0xDD, 0x07, 0x0D, 0x1D, 0x49, 0x5D, 0x97}};
const KNOWNFOLDERID FOLDERID_ProgramFiles = {0x905E63B6, 0xC1BF, 0x494E, {0xB2, 0x9C, 0x65, 0xB7, 0x32, 0xD3, 0xD2, 0x1A}};
const KNOWNFOLDERID FOLDERID_ProgramFilesX86 = {0x7C5A40EF, 0xA0FB, 0x4BFC, {0x87, 0x4A, 0xC0, 0xF2, 0xE0, 0xB9, 0xFA, 0x8E}};
const KNOWNFOLDERID FOLDERID_ProgramFilesCommon = {0xF7F1ED05, 0x9F6D, 0x47A2, {0xAA, 0xAE, 0x29, 0xD3, 0x17, 0xC6, 0xF0, 0x66}};
const KNOWNFOLDERID FOLDERID_ProgramFilesCommonX86 = {0xDE974D24, 0xD9C6, 0x4D3E, {0xBF, 0x91, 0xF4, 0x45, 0x51, 0x20, 0xB9, 0x17}};

namespace {

// One row links a known-folder ID and a CSIDL to a fixed Windows path; every lookup returns a row
// of kFolders.
struct KnownFolder {
  const KNOWNFOLDERID* id;
  int csidl;
  const char16_t* path;
};

const KnownFolder kFolders[] = {
    {&FOLDERID_System, CSIDL_SYSTEM, u"C:\\Windows\\System32"},
    {&FOLDERID_Windows, CSIDL_WINDOWS, u"C:\\Windows"},
    {&FOLDERID_ProgramData, CSIDL_COMMON_APPDATA, u"C:\\ProgramData"},
    {&FOLDERID_ProgramFiles, CSIDL_PROGRAM_FILES, u"C:\\Program Files"},
    {&FOLDERID_ProgramFilesX86, CSIDL_PROGRAM_FILESX86, u"C:\\Program Files (x86)"},
    {&FOLDERID_ProgramFilesCommon, CSIDL_PROGRAM_FILES_COMMON, u"C:\\Program Files\\Common Files"},
    {&FOLDERID_ProgramFilesCommonX86, CSIDL_PROGRAM_FILES_COMMONX86,
     u"C:\\Program Files (x86)\\Common Files"},
};

// Compares the two GUIDs byte for byte.
bool sameId(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }

const KnownFolder* byId(const KNOWNFOLDERID& id) {
  for (const auto& f : kFolders)
    if (sameId(*f.id, id)) return &f;
  return nullptr;
}

const KnownFolder* byCsidl(int csidl) {
  for (const auto& f : kFolders)
    if (f.csidl == (csidl & ~CSIDL_FLAG_MASK)) return &f;
  return nullptr;
}

// Makes sure the folder is there: true when it exists or was created.
bool ensureFolder(const char16_t* path, bool create) {
  // GetFileAttributesW maps the Windows path to the host, so the check is against the machine's
  // drive C:.
  const DWORD attributes = GetFileAttributesW(path);
  // An existing file at the folder's place counts as failure and is never replaced.
  if (attributes != INVALID_FILE_ATTRIBUTES) return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  if (!create) return false;
  const int r = SHCreateDirectoryExW(nullptr, path, nullptr);
  // ERROR_ALREADY_EXISTS also counts as success, since the folder may have appeared after the
  // attribute check.
  return r == static_cast<int>(ERROR_SUCCESS) || r == static_cast<int>(ERROR_ALREADY_EXISTS);
}

void copyPath(const char16_t* from, LPWSTR to) {
  const std::u16string_view s(from);
  s.copy(to, s.size());  // every known path is far shorter than MAX_PATH
  to[s.size()] = u'\0';
}

}  // namespace

HRESULT SHGetKnownFolderPath(REFKNOWNFOLDERID id, DWORD flags, HANDLE, PWSTR* path) {
  if (!path) return E_INVALIDARG;
  *path = nullptr;
  const KnownFolder* folder = byId(id);
  if (!folder) return E_INVALIDARG;
  // The folder is checked unless KF_FLAG_DONT_VERIFY is given, and is created only when
  // KF_FLAG_CREATE is also given; a missing folder leaves *path null.
  if (!(flags & KF_FLAG_DONT_VERIFY) && !ensureFolder(folder->path, (flags & KF_FLAG_CREATE) != 0))
    return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
  // One extra character is kept for the terminating NUL that copyPath writes.
  const std::size_t n = std::char_traits<char16_t>::length(folder->path) + 1;
  // The string is allocated with CoTaskMemAlloc, so the caller frees it with CoTaskMemFree.
  auto* out = static_cast<PWSTR>(CoTaskMemAlloc(n * sizeof(char16_t)));
  if (!out) return E_OUTOFMEMORY;
  copyPath(folder->path, out);
  *path = out;
  return S_OK;
}

HRESULT SHGetFolderPathW(HWND, int csidl, HANDLE, DWORD flags, LPWSTR path) {
  // Only flag values up to SHGFP_TYPE_DEFAULT are accepted; any larger value fails before the
  // buffer is touched.
  if (!path || flags > SHGFP_TYPE_DEFAULT) return E_INVALIDARG;
  path[0] = u'\0';
  const KnownFolder* folder = byCsidl(csidl);
  if (!folder) return E_INVALIDARG;
  // A missing folder gives S_FALSE with an empty string in the buffer, not an error code.
  if (!(csidl & CSIDL_FLAG_DONT_VERIFY) && !ensureFolder(folder->path, (csidl & CSIDL_FLAG_CREATE) != 0))
    return S_FALSE;
  copyPath(folder->path, path);
  return S_OK;
}

BOOL SHGetSpecialFolderPathW(HWND, LPWSTR path, int csidl, BOOL create) {
  if (!path) return FALSE;
  path[0] = u'\0';
  const KnownFolder* folder = byCsidl(csidl);
  // Here creation is chosen by the create argument rather than by flag bits in csidl.
  if (!folder || !ensureFolder(folder->path, create != FALSE)) return FALSE;
  copyPath(folder->path, path);
  return TRUE;
}
