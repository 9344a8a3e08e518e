// The suite's installer stand-in as a program: the machine copies it to
// "Common Files (x86)\Norvex\Installer\Nxinst.exe".
#include <string>
#include <vector>

#include "InstallerStandIn.h"
#include "nxwin/text.h"

int main(int argc, char** argv) {
  std::vector<std::u16string> arguments;
  for (int i = 1; i < argc; ++i) arguments.push_back(nx::text::fromUtf8(argv[i]));
  return static_cast<int>(nx::standins::runInstaller(arguments));
}
