# What `cmake --install` puts where, and the Debian package `cpack -G DEB`
# makes of it. The programs and their man pages come through
# m16_add_program(... INSTALL).
#
#   cmake --install build --prefix /usr/local
#   (cd build && cpack -G DEB)          # build/morvak16-tools_VERSION_ARCH.deb

set(M16_PACKAGE_NAME morvak16-tools)
set(M16_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/${M16_PACKAGE_NAME})
install(FILES README.md DESTINATION ${M16_DOC_DIR})
# The guides keep their docs/ folder, so that the README's links to them hold.
install(DIRECTORY docs/ DESTINATION ${M16_DOC_DIR}/docs FILES_MATCHING PATTERN "*.md" PATTERN "*.png")

# tarnwick's window installs itself, its desktop entry, icon and the *.lst MIME
# type from converter/window/.

set(CPACK_PACKAGE_NAME ${M16_PACKAGE_NAME})
set(CPACK_PACKAGE_VENDOR "morvak16 tools maintainers")
set(CPACK_PACKAGE_CONTACT "morvak16 tools maintainers <maintainers@morvak16-tools.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "debug server and clients, virtual debugger, listing converter, object dump and assembler for morvak16 microcontrollers")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "icdserver serves an IDE's debug session over TCP and drives the in-circuit debugger on a serial port. "
  "tarnwick rewrites a compiler listing as a pure assembly file. m16dump shows what a morvak16 COFF object holds. "
  "m16as assembles morvak16 source into such objects. "
  "icdsim is a virtual in-circuit debugger: a morvak16 target on a pseudo-terminal. "
  "icdclient is a command-line debugger on icdserver; icddap lets editors debug through the Debug Adapter Protocol.")
set(CPACK_PACKAGE_INSTALL_DIRECTORY ${CPACK_PACKAGE_NAME})
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
# The libraries the programs link (libc, libstdc++, Qt once the window is
# there) become the package's dependencies.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
