#include "RegKeyObfuscated.h"

#include <memory>

namespace Granite {

CObfuscatedRegKey::CObfuscatedRegKey() : CRegKey(std::make_shared<CObfuscatedRegKeyImpl>()) {}

// CRegKey's destructor closes the key and releases the implementation.
CObfuscatedRegKey::~CObfuscatedRegKey() = default;

}  // namespace Granite
