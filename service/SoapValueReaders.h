// Reading values back from response text: the inverse of the value writers.
#pragma once

#include <string_view>

#include "SoapMap.h"

// "1" and "true" are true, "0" and "false" false; nothing else is a boolean.
bool parseSoapBoolean(std::u16string_view text, bool& value);

// Stores the value of `type` read from `text` in the field at `field`: strings become a new
// BSTR of exactly that text, numbers must be decimal text within the field's range, binary
// values are decoded into a CoTaskMemAlloc'ed block. E_FAIL for text that is no such value,
// E_OUTOFMEMORY when an allocation fails, E_INVALIDARG for a type without a reader.
HRESULT AtlGetSOAPValue(void* field, int type, std::u16string_view text);

// Frees what a field of `type` owns (a BSTR, a binary block) and zeroes it.
void AtlCleanupValue(void* field, int type);
