// The value writers of the request: one rule per simple type, and the XML escaping of text.
#pragma once

#include <string>
#include <string_view>

#include "CWriteStreamOnCString.h"
#include "SoapMap.h"

// The escaped form of a UTF-16 text, pure ASCII: "&", "<", ">" as entity references, the
// printable ASCII range as it is (quotes included), a surrogate pair as one "&#x%06X;"
// reference and every other code unit (controls, non-ASCII, lone surrogates) as "&#x%04X;".
void appendEscapedXmlText(std::string& out, std::u16string_view text);

// Writes the value of `type` stored at `value` (a field of a parameter record).
// E_INVALIDARG for a type without a writer.
HRESULT AtlGenXMLValue(IWriteStream& stream, const void* value, int type);

// True when the value stored at `value` is written as an xsi:nil element: a null string,
// a binary value without data.
bool isNilValue(const void* value, int type);
