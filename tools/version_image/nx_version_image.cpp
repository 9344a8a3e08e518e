// nx_version_image OUT VERSION NAME: writes the small PE image that the build embeds into
// a program as its ".nxrsrc" section, so that the version calls find the program's own
// version resource (FileVersion and ProductVersion VERSION, type application).
#include <cstdio>
#include <string>

#include "nxwin/pe_image.h"
#include "nxwin/text.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: nx_version_image OUT VERSION NAME\n");
    return 2;
  }
  const std::string version = argv[2];
  const std::u16string name = nx::text::fromUtf8(argv[3]);
  const auto resource = nx::version::VersionResource::forModule(
      version, version, VFT_APP,
      {{u"CompanyName", u"Norvex"},
       {u"FileDescription", name},
       {u"InternalName", name},
       {u"OriginalFilename", name},
       {u"ProductName", u"Norvex ZHQ"}});
  if (!nx::version::writePeImage(argv[1], resource, nx::version::ImageKind::Pe32Plus)) {
    std::fprintf(stderr, "nx_version_image: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
