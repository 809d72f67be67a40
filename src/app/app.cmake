# Application context, the embedded page and the executable.
find_package(PkgConfig REQUIRED)
pkg_check_modules(BROTLI REQUIRED IMPORTED_TARGET libbrotlienc libbrotlidec)

add_library(kestro_appctx STATIC config.cpp)
target_include_directories(kestro_appctx PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(kestro_appctx PUBLIC kestro_protocols kestro_http kestro_base)
kestro_warnings(kestro_appctx)

add_executable(kestro_embedgen embed/embedgen.cpp)
target_link_libraries(kestro_embedgen PRIVATE kestro_base PkgConfig::BROTLI OpenSSL::Crypto)
kestro_warnings(kestro_embedgen)

# The page: built by Vite into the build folder, then turned into the embedded table.
if(KESTRO_BUILD_PAGE)
  file(GLOB_RECURSE _page_sources CONFIGURE_DEPENDS
    ${PROJECT_SOURCE_DIR}/ui/src/* ${PROJECT_SOURCE_DIR}/ui/public/*)
  # A production build hands the service addresses to the page; the development build leaves
  # them out, so the page talks to the loopback fakes.
  set(_page_env)
  if(KESTRO_SERVERS STREQUAL "production")
    set(_page_env
      VITE_KESTRO_API_BASE_1=${KESTRO_API_BASE_1} VITE_KESTRO_API_BASE_2=${KESTRO_API_BASE_2}
      VITE_KESTRO_API_BASE_3=${KESTRO_API_BASE_3} VITE_KESTRO_API_BASE_4=${KESTRO_API_BASE_4}
      VITE_KESTRO_PUBLIC_SITE=${KESTRO_PUBLIC_SITE} VITE_KESTRO_STREAMING_BASE=${KESTRO_STREAMING_BASE}
      VITE_KESTRO_SPEEDTEST_BASE=https://${KESTRO_SPEEDTEST_HOST})
  endif()
  add_custom_command(
    OUTPUT ${KESTRO_PAGE_DIR}/dist.stamp
    COMMAND npx tsc --noEmit -p .
    COMMAND ${CMAKE_COMMAND} -E env ${_page_env} npx vite build --logLevel warn --outDir ${KESTRO_PAGE_DIST} --emptyOutDir
    COMMAND ${CMAKE_COMMAND} -E touch ${KESTRO_PAGE_DIR}/dist.stamp
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}/ui
    DEPENDS ${_page_sources} ${PROJECT_SOURCE_DIR}/ui/index.html ${PROJECT_SOURCE_DIR}/ui/vite.config.ts
            ${PROJECT_SOURCE_DIR}/ui/tsconfig.json ${PROJECT_SOURCE_DIR}/package-lock.json
            ${PROJECT_SOURCE_DIR}/config/ports.json
    COMMENT "Building the page (Vite)"
    VERBATIM)
else()
  # Without the page build (module developers' builds): a minimal page with the same shape.
  file(MAKE_DIRECTORY ${KESTRO_PAGE_DIST}/assets)
  file(WRITE ${KESTRO_PAGE_DIST}/index.html
    "<!doctype html><html><head><script>document.documentElement.dataset.theme='light';</script>"
    "<style nonce=\"__KESTRO_STYLE_NONCE__\">body{margin:0}</style>"
    "<script type=\"module\" src=\"/assets/index.js\"></script></head><body><div id=\"root\"></div></body></html>")
  file(WRITE ${KESTRO_PAGE_DIST}/assets/index.js "document.getElementById('root').textContent='Kestro Uploader';\n")
  add_custom_command(OUTPUT ${KESTRO_PAGE_DIR}/dist.stamp
    COMMAND ${CMAKE_COMMAND} -E touch ${KESTRO_PAGE_DIR}/dist.stamp)
endif()

add_custom_command(
  OUTPUT ${KESTRO_PAGE_CPP}
  COMMAND kestro_embedgen ${KESTRO_PAGE_DIST} ${KESTRO_PAGE_CPP} ${KESTRO_PAGE_DIR}/streams
  DEPENDS kestro_embedgen ${KESTRO_PAGE_DIR}/dist.stamp
  COMMENT "Embedding the page"
  VERBATIM)

add_library(kestro_embedded_page STATIC ${KESTRO_PAGE_CPP})
target_link_libraries(kestro_embedded_page PUBLIC kestro_appctx)

add_library(kestro_app STATIC setup.cpp shell_services.cpp permissions.cpp)
target_link_libraries(kestro_app PUBLIC kestro_shell kestro_shell_services kestro_commands kestro_appctx)
kestro_warnings(kestro_app)

add_executable(kestro-uploader main.cpp)
target_link_libraries(kestro-uploader PRIVATE kestro_app kestro_embedded_page)
kestro_warnings(kestro-uploader)

# The same application with a few extra commands for the end-to-end tests of the call channel.
if(KESTRO_BUILD_TESTS)
  add_executable(kestro-uploader-e2e main.cpp ${PROJECT_SOURCE_DIR}/tests/app/e2e_commands.cpp)
  target_link_libraries(kestro-uploader-e2e PRIVATE kestro_app kestro_embedded_page)
  kestro_warnings(kestro-uploader-e2e)
endif()
