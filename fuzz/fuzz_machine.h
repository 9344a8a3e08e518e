// The throw-away machine that a fuzz target of a file reader works in for its whole run,
// and the input written as a file on its drive C.
#pragma once

#include <cstddef>
#include <cstdint>
#include <fstream>

#include "TempMachine.h"

namespace nx::fuzz {

// Made on the first input and kept until the target exits.
inline nx::test::TempMachine& machine() {
  static nx::test::TempMachine theMachine;
  return theMachine;
}

// Replaces C:\<name> with the input's bytes.
inline void writeInputFile(const char* name, const std::uint8_t* data, std::size_t size) {
  std::ofstream file(machine().driveC() / name, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

}  // namespace nx::fuzz
