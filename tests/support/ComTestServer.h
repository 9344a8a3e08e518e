// The interface of the test COM server library (ComTestServer.cpp). Declared once for the
// library and its callers, as an interface header is shared between a server and its clients.
#pragma once

#include "nxwin/com.h"

namespace nx::test {

// {8D5C2E10-1A2B-4C3D-9E8F-0A1B2C3D4E5F}: the class; {8D5C2E11-...}: its interface.
constexpr CLSID kTestServerClass = {0x8D5C2E10, 0x1A2B, 0x4C3D, {0x9E, 0x8F, 0x0A, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F}};
constexpr IID kTestAnswerInterface = {0x8D5C2E11, 0x1A2B, 0x4C3D, {0x9E, 0x8F, 0x0A, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F}};

struct ITestAnswer : IUnknown {
  virtual LONG Answer() = 0;

 protected:
  ~ITestAnswer() = default;
};

}  // namespace nx::test
