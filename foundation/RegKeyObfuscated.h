// Granite::CObfuscatedRegKey: a CRegKey whose values are stored as protected records
// (see CObfuscatedRegKeyImpl). The logging configuration is read through it.
#pragma once

#include "RegKey.h"
#include "RegKeyObfuscatedImpl.h"

namespace Granite {

class CObfuscatedRegKey : public CRegKey {
 public:
  CObfuscatedRegKey();
  ~CObfuscatedRegKey() override;
};

}  // namespace Granite
