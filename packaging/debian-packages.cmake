# SPDX-License-Identifier: MIT
# The Debian packages, one for each install component, as Debian splits a library:
#   cutfilter      the module with the kernel and platform stand-in it loads, for hosts
#   cutfilter-dev  the header, pkg-config file, CMake package and example host
#   cutconv        the converter, its manual, completion, MIME type and thumbnailer, on
#                  the codec library alone: it needs nothing of the module's
# Each package is of the build's own architecture (CUT_DEB_ARCHITECTURE): the module's
# from the i386 build, cutconv from the native one (CUT_DEB_COMPONENTS).
set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
# A component's dependency on another is a Depends on that package of this version.
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
set(CPACK_COMPONENTS_ALL ${CUT_DEB_COMPONENTS})
# The files lie under /usr, the DEB generator's own prefix: set here, the prefix would be
# the source archive's as well, which shares these settings.
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SOURCE cutfilter)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${CUT_DEB_ARCHITECTURE})
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
# Dependencies from the binaries; the module's folder is its own and no library search
# path, so there is no shlibs file and nothing for ldconfig.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

set(CPACK_DEBIAN_MODULE_PACKAGE_NAME cutfilter)
set(CPACK_DEBIAN_MODULE_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_MODULE_DESCRIPTION "Dr. Halo CUT image filter module for 32-bit hosts
cutfilter reads and writes Dr. Halo CUT images (8-bit, palette-indexed,
rows run-length packed) and their .PAL palette files for the hosts of an
imaging toolkit. The package holds the 32-bit x86 filter module with the
imaging kernel and platform libraries it loads, in
/usr/${CUT_INSTALL_LIBDIR}, where hosts load it by path.")

set(CPACK_DEBIAN_DEV_PACKAGE_NAME cutfilter-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_COMPONENT_DEV_DEPENDS module)
set(CPACK_DEBIAN_DEV_DESCRIPTION "Dr. Halo CUT image filter module - development files
cutfilter reads and writes Dr. Halo CUT images and their .PAL palette
files. This package holds what the author of a 32-bit host builds
against: the public header cutfilter.h, a pkg-config file, a CMake package
(cutfilter::cutfilter) and an example host in C.")

set(CPACK_DEBIAN_CUTCONV_PACKAGE_NAME cutconv)
set(CPACK_DEBIAN_CUTCONV_DESCRIPTION "inspect and convert Dr. Halo CUT images
cutconv inspects Dr. Halo CUT images (8-bit, palette-indexed, rows
run-length packed) and their .PAL palette files, converts them to and
from PNG, and makes their thumbnails for the desktop, which it knows the
CUT type from.")

# Fields CPack does not write, added to each package's control file once CPack has made
# it (deb-control-fields.cmake): Multi-Arch, and Built-Using for what is linked in.
#   cutfilter: its libraries lie in the multiarch folder, so packages of two
#     architectures can be installed side by side.
#   cutconv: a program, which serves a package of any architecture that needs it.
#   cutfilter-dev: none, as its CMake package lies in the folder every architecture
#     shares (lib/cmake), so one architecture's can be installed.
# cutconv links libimagequant statically, from the Debian source scripts/setup fetched.
file(GLOB liq_dsc ${CUT_DEPS_DIR}/libimagequant_*.dsc)
file(STRINGS "${liq_dsc}" liq_version REGEX "^Version: ")
if(NOT liq_version MATCHES "^Version: ([^ ]+)$")
  message(FATAL_ERROR "no libimagequant source package version in '${liq_dsc}': run scripts/setup")
endif()
set(CPACK_CUT_DEB_FIELDS_cutfilter "Multi-Arch: same")
set(CPACK_CUT_DEB_FIELDS_cutconv "Multi-Arch: foreign" "Built-Using: libimagequant (= ${CMAKE_MATCH_1})")
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_SOURCE_DIR}/deb-control-fields.cmake)
