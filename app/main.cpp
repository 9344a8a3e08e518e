// The program: hands its arguments to wmain as UTF-16 text.
#include <string>
#include <vector>

#include "NxOCRollBackCall.h"
#include "ResourceLibrary.h"
#include "nxwin/text.h"

int main(int argc, char* argv[]) {
  // The suite's components that the machine provides in place of the real ones.
  nx::standins::registerResourceLibrary();
  std::vector<std::u16string> arguments;
  std::vector<char16_t*> pointers;
  try {
    for (int i = 0; i < argc; ++i) arguments.push_back(nx::text::fromUtf8(argv[i]));
    for (auto& a : arguments) pointers.push_back(a.data());
    pointers.push_back(nullptr);
  } catch (...) {
    // wmain reads no arguments, so a run does not depend on converting them.
    static char16_t* noArguments[] = {nullptr};
    return wmain(0, noArguments);
  }
  return wmain(argc, pointers.data());
}
