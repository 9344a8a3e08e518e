// The VS_VERSIONINFO block: building it, and walking it for VerQueryValueW.
//
// Every node is: WORD wLength, WORD wValueLength, WORD wType (0 binary, 1 text), the key
// (UTF-16, NUL-terminated), padding to 32 bits, the value (wValueLength bytes for binary,
// characters for text), padding, then the child nodes, each starting on a 32-bit boundary.
// Offsets are relative to the block's start, which the resource section keeps aligned.
#include <cstring>

#include "le_bytes.h"
#include "nxwin/errors.h"
#include "nxwin/pe_image.h"
#include "nxwin/text.h"
#include "nxwin/version.h"

namespace nx::version {

namespace {

constexpr std::size_t kHeaderSize = 6;
constexpr WORD kBinary = 0;
constexpr WORD kText = 1;

std::size_t align4(std::size_t n) { return (n + 3) & ~static_cast<std::size_t>(3); }

struct Node {
  std::u16string key;
  WORD type = kText;
  std::vector<BYTE> value;
  WORD valueLength = 0;  // bytes for binary values, characters for text
  std::vector<Node> children;
};

Node textNode(std::u16string key, std::u16string_view text) {
  Node n{std::move(key), kText, {}, static_cast<WORD>(text.size() + 1), {}};
  for (char16_t c : text) le::append16(n.value, c);
  le::append16(n.value, 0);
  return n;
}

std::u16string hexKey(WORD language, WORD codePage) {
  std::u16string key;
  for (DWORD v = (static_cast<DWORD>(language) << 16) | codePage, shift = 32; shift > 0;) {
    shift -= 4;
    key.push_back(nx::text::hexDigit(v >> shift));
  }
  return key;
}

// Appends `n` at the next 32-bit boundary; false when a length does not fit its 16 bits.
bool serialize(const Node& n, std::vector<BYTE>& out) {
  le::padTo(out, 4);
  const std::size_t start = out.size();
  le::append16(out, 0);
  le::append16(out, n.valueLength);
  le::append16(out, n.type);
  for (char16_t c : n.key) le::append16(out, c);
  le::append16(out, 0);
  le::padTo(out, 4);
  out.insert(out.end(), n.value.begin(), n.value.end());
  for (const Node& child : n.children)
    if (!serialize(child, out)) return false;
  const std::size_t length = out.size() - start;
  if (length > 0xFFFF) return false;
  le::put16(out, start, static_cast<WORD>(length));
  return true;
}

// One node of a block, checked against the bytes its parent allows.
struct NodeView {
  std::size_t begin = 0;
  std::size_t end = 0;  // begin + wLength
  WORD type = kBinary;
  std::size_t keyBegin = 0;
  std::size_t keyChars = 0;  // without the terminator
  std::size_t valueBegin = 0;
  std::size_t valueBytes = 0;  // clipped to the node
  std::size_t childrenBegin = 0;
};

// `asText` reads the value as text whatever the node's type says: string values are read
// by callers as characters, so their length must count characters.
bool readNode(const BYTE* block, std::size_t limit, std::size_t at, NodeView& v, bool asText = false) {
  if (!le::fits(limit, at, kHeaderSize)) return false;
  const std::size_t length = le::u16(block + at);
  if (length < kHeaderSize || !le::fits(limit, at, length)) return false;
  v.begin = at;
  v.end = at + length;
  const WORD valueLength = le::u16(block + at + 2);
  v.type = asText ? kText : le::u16(block + at + 4);
  v.keyBegin = at + kHeaderSize;
  std::size_t p = v.keyBegin;
  while (true) {
    if (!le::fits(v.end, p, 2)) return false;  // key without terminator
    if (le::u16(block + p) == 0) break;
    p += 2;
  }
  v.keyChars = (p - v.keyBegin) / 2;
  v.valueBegin = std::min(align4(p + 2), v.end);
  const std::size_t declared = v.type == kText ? static_cast<std::size_t>(valueLength) * 2 : valueLength;
  // Some compilers store text lengths in bytes; never let a value run past its node.
  v.valueBytes = std::min(declared, v.end - v.valueBegin);
  if (v.type == kText) v.valueBytes &= ~static_cast<std::size_t>(1);
  v.childrenBegin = std::min(align4(v.valueBegin + v.valueBytes), v.end);
  return true;
}

bool keyEquals(const BYTE* block, const NodeView& v, std::u16string_view want) {
  if (v.keyChars != want.size()) return false;
  std::u16string key(v.keyChars, u'\0');
  for (std::size_t i = 0; i < v.keyChars; ++i) key[i] = le::u16(block + v.keyBegin + 2 * i);
  return nx::text::equalsNoCase(key, want);
}

bool findChild(const BYTE* block, const NodeView& parent, std::u16string_view key, NodeView& out) {
  std::size_t pos = parent.childrenBegin;
  while (pos < parent.end) {
    NodeView child;
    if (!readNode(block, parent.end, pos, child)) return false;
    if (keyEquals(block, child, key)) {
      out = child;
      return true;
    }
    pos = align4(child.end);  // wLength >= 6, so every step moves forward
  }
  return false;
}

}  // namespace

std::vector<BYTE> buildVersionBlock(const VersionResource& resource) {
  Node root{u"VS_VERSION_INFO", kBinary, {}, 0, {}};
  if (resource.fixedInfo) {
    root.value.resize(sizeof(VS_FIXEDFILEINFO));
    std::memcpy(root.value.data(), &*resource.fixedInfo, sizeof(VS_FIXEDFILEINFO));
    root.valueLength = sizeof(VS_FIXEDFILEINFO);
  }
  if (!resource.stringTables.empty()) {
    Node stringInfo{u"StringFileInfo", kText, {}, 0, {}};
    for (const StringTable& table : resource.stringTables) {
      Node t{hexKey(table.language, table.codePage), kText, {}, 0, {}};
      for (const auto& [name, text] : table.strings) t.children.push_back(textNode(name, text));
      stringInfo.children.push_back(std::move(t));
    }
    root.children.push_back(std::move(stringInfo));
  }
  if (!resource.translations.empty()) {
    Node var{u"Translation", kBinary, {}, 0, {}};
    for (const auto& [language, codePage] : resource.translations) {
      le::append16(var.value, language);
      le::append16(var.value, codePage);
    }
    var.valueLength = static_cast<WORD>(var.value.size());
    Node varInfo{u"VarFileInfo", kText, {}, 0, {}};
    varInfo.children.push_back(std::move(var));
    root.children.push_back(std::move(varInfo));
  }
  std::vector<BYTE> out;
  if (!serialize(root, out)) return {};
  return out;
}

std::pair<DWORD, DWORD> packVersion(std::string_view dotted) {
  DWORD parts[4] = {0, 0, 0, 0};
  std::size_t index = 0;
  for (std::size_t i = 0; i < dotted.size() && index < 4; ++i) {
    const char c = dotted[i];
    if (c == '.') {
      ++index;
    } else if (c >= '0' && c <= '9') {
      parts[index] = std::min<DWORD>(parts[index] * 10 + static_cast<DWORD>(c - '0'), 0xFFFF);
    } else {
      break;  // "10.0.19041.1 (WinBuild...)": the numbers end at the first other character
    }
  }
  return {(parts[0] << 16) | parts[1], (parts[2] << 16) | parts[3]};
}

VS_FIXEDFILEINFO makeFixedInfo(std::string_view fileVersion, std::string_view productVersion,
                               DWORD fileType) {
  VS_FIXEDFILEINFO info{};
  info.dwSignature = VS_FFI_SIGNATURE;
  info.dwStrucVersion = VS_FFI_STRUCVERSION;
  std::tie(info.dwFileVersionMS, info.dwFileVersionLS) = packVersion(fileVersion);
  std::tie(info.dwProductVersionMS, info.dwProductVersionLS) = packVersion(productVersion);
  info.dwFileFlagsMask = VS_FFI_FILEFLAGSMASK;
  info.dwFileOS = VOS_NT_WINDOWS32;
  info.dwFileType = fileType;
  return info;
}

VersionResource VersionResource::forModule(
    std::string_view fileVersion, std::string_view productVersion, DWORD fileType,
    std::vector<std::pair<std::u16string, std::u16string>> extra) {
  VersionResource r;
  r.fixedInfo = makeFixedInfo(fileVersion, productVersion, fileType);
  StringTable table;
  table.strings = std::move(extra);
  table.strings.emplace_back(u"FileVersion", nx::text::fromUtf8(fileVersion));
  table.strings.emplace_back(u"ProductVersion", nx::text::fromUtf8(productVersion));
  r.stringTables.push_back(std::move(table));
  r.translations.emplace_back(LANG_EN_US, CODEPAGE_UNICODE);
  return r;
}

}  // namespace nx::version

BOOL VerQueryValueW(LPCVOID block, LPCWSTR subBlock, LPVOID* buffer, UINT* length) {
  using namespace nx::version;
  if (buffer) *buffer = nullptr;
  if (length) *length = 0;
  if (!block || !subBlock || !buffer || !length) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const BYTE* bytes = static_cast<const BYTE*>(block);
  NodeView node;
  // The root's own length bounds the whole walk.
  if (!readNode(bytes, le::u16(bytes), 0, node)) {
    SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
    return FALSE;
  }
  const std::u16string_view path(subBlock);
  std::size_t i = 0;
  bool first = true;
  bool stringPath = false;
  while (i < path.size()) {
    if (path[i] == u'\\') {
      ++i;
      continue;
    }
    const std::size_t next = std::min(path.find(u'\\', i), path.size());
    NodeView child;
    if (!findChild(bytes, node, path.substr(i, next - i), child)) {
      SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
      return FALSE;
    }
    if (first) {
      stringPath = nx::text::equalsNoCase(path.substr(i, next - i), u"StringFileInfo");
      first = false;
    }
    node = child;
    i = next;
  }
  if (stringPath && node.type != kText) {
    NodeView asText;
    if (!readNode(bytes, node.end, node.begin, asText, true)) return FALSE;
    node = asText;
  }
  if (node.type == kText) {
    // A text node without a value (a table or a block) answers an empty string: the key's
    // terminator serves as one.
    if (node.valueBytes == 0) {
      *buffer = const_cast<BYTE*>(bytes + node.keyBegin + 2 * node.keyChars);
      return TRUE;
    }
    *buffer = const_cast<BYTE*>(bytes + node.valueBegin);
    *length = static_cast<UINT>(node.valueBytes / 2);
    return TRUE;
  }
  if (node.valueBytes == 0 || (node.begin == 0 && node.valueBytes < sizeof(VS_FIXEDFILEINFO))) {
    SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
    return FALSE;
  }
  *buffer = const_cast<BYTE*>(bytes + node.valueBegin);
  *length = static_cast<UINT>(node.valueBytes);
  return TRUE;
}
