/*
 * Keeps the attributes of one element as slots of four UTF-16 strings and answers ISAXAttributes
 * queries over them. Before each element's startElement the caller runs clear() and then add()
 * once per attribute. add() refills slots left from earlier elements before it grows the vector,
 * so their string capacity is reused. Lookups go by index, by URI and local name, or by qualified
 * name. Each one returns a pointer and length into the stored strings, and every attribute's type
 * is reported as "CDATA". AddRef and Release go to the owning reader, so this object lives exactly
 * as long as the reader does.
 */
#include "sax_attributes.h"

#include <string_view>

#include "nxwin/errors.h"

namespace nx::xml {
namespace {

std::u16string_view view(const char16_t* text, int length) {
  // A null pointer and a length of zero or less both give an empty view. So a lookup with no URI
  // matches an attribute whose URI is empty, such as an unprefixed one.
  return text && length > 0 ? std::u16string_view(text, static_cast<std::size_t>(length)) : std::u16string_view();
}

// The pointer points into the slot's own string, not a copy. It stays usable only until that slot
// is refilled for a later element, because refilling may reallocate the string.
HRESULT hand(const std::u16string& text, const char16_t** out, int* length) {
  if (!out || !length) return E_POINTER;
  *out = text.c_str();
  *length = static_cast<int>(text.size());
  return S_OK;
}

constexpr std::u16string_view kCdata = u"CDATA";

HRESULT handType(const char16_t** type, int* length) {
  if (!type || !length) return E_POINTER;
  *type = kCdata.data();
  *length = static_cast<int>(kCdata.size());
  return S_OK;
}

}  // namespace

SaxAttribute& SaxAttributes::add() {
  // The vector grows only when every existing slot is in use. After an element with three
  // attributes and then one with one, slots_.size() stays 3 while count_ is 1, and the old slots
  // keep their capacity.
  if (static_cast<std::size_t>(count_) == slots_.size()) slots_.emplace_back();
  return slots_[static_cast<std::size_t>(count_++)];
}

const SaxAttribute* SaxAttributes::at(int index) const {
  // The bound is count_, not slots_.size(). Stale slots from an earlier element with more
  // attributes therefore can never be reached.
  return index >= 0 && index < count_ ? &slots_[static_cast<std::size_t>(index)] : nullptr;
}

HRESULT SaxAttributes::QueryInterface(REFIID riid, void** object) {
  if (!object) return E_POINTER;
  // The reference added here is counted on the owning reader, because AddRef forwards to it.
  if (riid == IID_IUnknown || riid == IID_ISAXAttributes) {
    *object = static_cast<ISAXAttributes*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

HRESULT SaxAttributes::getLength(int* length) {
  if (!length) return E_POINTER;
  *length = count_;
  return S_OK;
}

HRESULT SaxAttributes::getURI(int index, const char16_t** uri, int* uriLength) {
  const SaxAttribute* a = at(index);
  return a ? hand(a->uri, uri, uriLength) : E_INVALIDARG;
}

HRESULT SaxAttributes::getLocalName(int index, const char16_t** localName, int* localNameLength) {
  const SaxAttribute* a = at(index);
  return a ? hand(a->localName, localName, localNameLength) : E_INVALIDARG;
}

HRESULT SaxAttributes::getQName(int index, const char16_t** qName, int* qNameLength) {
  const SaxAttribute* a = at(index);
  return a ? hand(a->qName, qName, qNameLength) : E_INVALIDARG;
}

HRESULT SaxAttributes::getName(int index, const char16_t** uri, int* uriLength, const char16_t** localName,
                               int* localNameLength, const char16_t** qName, int* qNameLength) {
  const SaxAttribute* a = at(index);
  if (!a) return E_INVALIDARG;
  // Outputs are filled in the order URI, local name, qualified name. If a later pointer pair is
  // null, the earlier outputs are already written when E_POINTER comes back.
  if (HRESULT hr = hand(a->uri, uri, uriLength); FAILED(hr)) return hr;
  if (HRESULT hr = hand(a->localName, localName, localNameLength); FAILED(hr)) return hr;
  return hand(a->qName, qName, qNameLength);
}

HRESULT SaxAttributes::getIndexFromName(const char16_t* uri, int uriLength, const char16_t* localName,
                                        int localNameLength, int* index) {
  if (!index) return E_POINTER;
  const auto wantUri = view(uri, uriLength);
  const auto wantLocal = view(localName, localNameLength);
  for (int i = 0; i < count_; ++i) {
    const SaxAttribute& a = slots_[static_cast<std::size_t>(i)];
    // Both the local name and the URI must match exactly, and the first match in attribute order
    // wins.
    if (a.localName == wantLocal && a.uri == wantUri) {
      *index = i;
      return S_OK;
    }
  }
  *index = -1;
  return E_INVALIDARG;
}

HRESULT SaxAttributes::getIndexFromQName(const char16_t* qName, int qNameLength, int* index) {
  if (!index) return E_POINTER;
  const auto want = view(qName, qNameLength);
  for (int i = 0; i < count_; ++i) {
    if (slots_[static_cast<std::size_t>(i)].qName == want) {
      *index = i;
      return S_OK;
    }
  }
  *index = -1;
  return E_INVALIDARG;
}

HRESULT SaxAttributes::getType(int index, const char16_t** type, int* typeLength) {
  // No DTD is ever read, so there is no declared type to report. Every existing index gets
  // "CDATA".
  return at(index) ? handType(type, typeLength) : E_INVALIDARG;
}

HRESULT SaxAttributes::getTypeFromName(const char16_t* uri, int uriLength, const char16_t* localName,
                                       int localNameLength, const char16_t** type, int* typeLength) {
  int index = -1;
  // The index is only a check that the attribute exists: the type is the same for all of them.
  if (HRESULT hr = getIndexFromName(uri, uriLength, localName, localNameLength, &index); FAILED(hr)) return hr;
  return handType(type, typeLength);
}

HRESULT SaxAttributes::getTypeFromQName(const char16_t* qName, int qNameLength, const char16_t** type,
                                        int* typeLength) {
  int index = -1;
  if (HRESULT hr = getIndexFromQName(qName, qNameLength, &index); FAILED(hr)) return hr;
  return handType(type, typeLength);
}

HRESULT SaxAttributes::getValue(int index, const char16_t** value, int* valueLength) {
  const SaxAttribute* a = at(index);
  return a ? hand(a->value, value, valueLength) : E_INVALIDARG;
}

HRESULT SaxAttributes::getValueFromName(const char16_t* uri, int uriLength, const char16_t* localName,
                                        int localNameLength, const char16_t** value, int* valueLength) {
  int index = -1;
  if (HRESULT hr = getIndexFromName(uri, uriLength, localName, localNameLength, &index); FAILED(hr)) return hr;
  // An index from a successful lookup always lies below count_. getValue can then fail only on
  // null output pointers.
  return getValue(index, value, valueLength);
}

HRESULT SaxAttributes::getValueFromQName(const char16_t* qName, int qNameLength, const char16_t** value,
                                         int* valueLength) {
  int index = -1;
  if (HRESULT hr = getIndexFromQName(qName, qNameLength, &index); FAILED(hr)) return hr;
  return getValue(index, value, valueLength);
}

}  // namespace nx::xml
