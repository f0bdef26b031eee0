# The Debian package: everything the install rules install, in one package under /usr,
# made by `cpack -G DEB` from the built tree (`make package`).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME railnum)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "reader of railway wagon numbers by template matching")
set(CPACK_PACKAGE_DESCRIPTION
    "railnum reads the eight digits of a railway wagon number and checks its check
digit. The command-line tool railnum reads small strip captures with a template
base, and camera frames (PNG, JPEG, PNM, BMP) or a video of passing wagons with
the frame reader. railnum-demo is a window that recognises the shipped captures.
The library librailnum with its headers, CMake package and pkg-config file lets
other programs do the same. The template bases and the captures are in
/usr/share/railnum.")
set(RAILNUM_PACKAGE_MAINTAINER "railnum developers <railnum@example.org>"
    CACHE STRING "The Maintainer field of the Debian package")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${RAILNUM_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # railnum_<version>_<architecture>.deb
# The architecture is dpkg's own (dpkg --print-architecture), CPack's default.

# dpkg-shlibdeps names the packages of the libraries the programs link (Qt, OpenCV,
# libpng, libjpeg); the package's own shlibs file lets others depend on librailnum
# (CPack warns that the Python module, which has no soname, stays out of it).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
# Loaded by Qt at run time, not linked: without the xcb platform plugin the window
# cannot open, and the Liberation fonts stand in for its layout's fonts.
set(CPACK_DEBIAN_PACKAGE_DEPENDS qt6-qpa-plugins)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS fonts-liberation)
# The Python module is built for one version of Debian's interpreter, and reads numpy
# arrays; the tool, the window and the library need neither.
if(TARGET railnum_python)
  get_directory_property(python_major DIRECTORY ${PROJECT_SOURCE_DIR}/python DEFINITION Python3_VERSION_MAJOR)
  get_directory_property(python_minor DIRECTORY ${PROJECT_SOURCE_DIR}/python DEFINITION Python3_VERSION_MINOR)
  math(EXPR python_next_minor "${python_minor} + 1")
  string(APPEND CPACK_DEBIAN_PACKAGE_RECOMMENDS ", python3 (>= ${python_major}.${python_minor}~)"
         ", python3 (<< ${python_major}.${python_next_minor}), python3-numpy")
  string(APPEND CPACK_PACKAGE_DESCRIPTION "\nThe Python module railnum reads with the library from Python.")
endif()
# Debian ships its programs and libraries stripped.
set(CPACK_STRIP_FILES ON)

include(CPack)
