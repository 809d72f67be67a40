# The npm package's version (package.json) must be CMake's PROJECT_VERSION, the one source the
# application, its page and the fakes read.
#   cmake -DVERSION=<PROJECT_VERSION> -DPACKAGE_JSON=<file> -P CheckVersion.cmake
file(READ ${PACKAGE_JSON} _json)
string(JSON _npm GET "${_json}" version)
if(NOT _npm STREQUAL VERSION)
  message(FATAL_ERROR "package.json says ${_npm}; CMakeLists.txt project() says ${VERSION}: change both together")
endif()
message(STATUS "version ${VERSION} everywhere")
