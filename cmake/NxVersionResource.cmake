# nx_version_resource(TARGET [VERSION a.b.c.d])
# Gives a program a version resource: after each link, a small PE image with the program's
# version resource is added to it as the ELF section ".nxrsrc", where the platform's
# version calls look for a program's own resource.
set(NX_TOOL_VERSION "1.0.0.1" CACHE STRING "File and product version of the programs")
find_program(NX_OBJCOPY NAMES objcopy REQUIRED)

function(nx_version_resource target)
  cmake_parse_arguments(ARG "" "VERSION" "" ${ARGN})
  if(NOT ARG_VERSION)
    set(ARG_VERSION ${NX_TOOL_VERSION})
  endif()
  set(image ${CMAKE_CURRENT_BINARY_DIR}/${target}.nxrsrc)
  add_dependencies(${target} nx_version_image)
  add_custom_command(TARGET ${target} POST_BUILD
                     COMMAND $<TARGET_FILE:nx_version_image> ${image} ${ARG_VERSION} $<TARGET_FILE_NAME:${target}>
                     COMMAND ${NX_OBJCOPY} --remove-section .nxrsrc --add-section .nxrsrc=${image}
                             --set-section-flags .nxrsrc=readonly,contents $<TARGET_FILE:${target}>
                     VERBATIM)
endfunction()
