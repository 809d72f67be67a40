# Build settings: every outside address the application talks to.
# A build may override any of them with -D<NAME>=<value>.
#
# KESTRO_SERVERS chooses what the page talks to:
#   fakes      (default) the loopback fakes of e2e/fakes/server.mjs on their default ports; the
#              native side also admits their origins in the page's policy and the fetch scope;
#   production the addresses below, also handed to the page build.
set(KESTRO_SERVERS "fakes" CACHE STRING "fakes or production")
set_property(CACHE KESTRO_SERVERS PROPERTY STRINGS fakes production)

# The fixed loopback ports of the fakes, from their one table (config/ports.json).
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${CMAKE_CURRENT_LIST_DIR}/ports.json")
file(READ "${CMAKE_CURRENT_LIST_DIR}/ports.json" _kestro_ports)
set(_single_ports control storage streaming speedtest cdn site storageTls objectStoreTls nasHttp nasHttps)
foreach(_name ${_single_ports})
  string(JSON KESTRO_FAKE_PORT_${_name} GET "${_kestro_ports}" ${_name})
endforeach()
set(KESTRO_FAKE_PORTS_API "")
foreach(_i RANGE 3)
  string(JSON _port GET "${_kestro_ports}" api ${_i})
  list(APPEND KESTRO_FAKE_PORTS_API ${_port})
endforeach()
set(_all_ports ${KESTRO_FAKE_PORTS_API})
foreach(_name ${_single_ports})
  list(APPEND _all_ports ${KESTRO_FAKE_PORT_${_name}})
endforeach()
list(SORT _all_ports COMPARE NATURAL)
list(GET _all_ports 0 KESTRO_FAKE_PORT_FIRST)
list(GET _all_ports -1 _last_port)
math(EXPR KESTRO_FAKE_PORT_COUNT "${_last_port} - ${KESTRO_FAKE_PORT_FIRST} + 1")

if(KESTRO_SERVERS STREQUAL "production")
  set(KESTRO_LOOPBACK_FAKE_ORIGINS "")
  set(KESTRO_FAKES_CA_FILE "")
else()
  # the fakes' plain HTTP services, and their HTTPS store of video packages
  set(KESTRO_LOOPBACK_FAKE_ORIGINS "")
  foreach(port ${KESTRO_FAKE_PORT_control} ${KESTRO_FAKE_PORTS_API} ${KESTRO_FAKE_PORT_storage}
               ${KESTRO_FAKE_PORT_streaming} ${KESTRO_FAKE_PORT_speedtest} ${KESTRO_FAKE_PORT_cdn}
               ${KESTRO_FAKE_PORT_site})
    string(APPEND KESTRO_LOOPBACK_FAKE_ORIGINS "http://127.0.0.1:${port};")
  endforeach()
  string(APPEND KESTRO_LOOPBACK_FAKE_ORIGINS "https://127.0.0.1:${KESTRO_FAKE_PORT_storageTls};")
  # The fakes' test CA, kept in the build folder (e2e/fakes/up.mjs makes it on first start): a
  # build for the fakes trusts it for the native clients that reach the fakes over HTTPS.
  set(KESTRO_FAKES_CA_FILE "${CMAKE_BINARY_DIR}/dev-fakes-ca/ca.pem")
endif()

set(KESTRO_MAIN_DOMAIN   "kestrolumivarda.app"    CACHE STRING "company domain of API tiers 1, 3, 4 and the streaming service")
set(KESTRO_SECOND_DOMAIN "kestrolumivarda.com.br" CACHE STRING "company domain of API tier 2 and the public site")

set(KESTRO_API_BASE_1 "https://api.kestrolumivarda.app"      CACHE STRING "backend API, tier 1")
set(KESTRO_API_BASE_2 "https://api.kestrolumivarda.com.br"   CACHE STRING "backend API, tier 2")
set(KESTRO_API_BASE_3 "https://api-b.kestrolumivarda.app"    CACHE STRING "backend API, tier 3")
set(KESTRO_API_BASE_4 "https://api-c.kestrolumivarda.app"    CACHE STRING "backend API, tier 4")

set(KESTRO_STREAMING_BASE  "https://tv.kestrolumivarda.app"           CACHE STRING "streaming service of the video product")
set(KESTRO_PUBLIC_SITE     "https://painel.kestrolumivarda.com.br"    CACHE STRING "public site / dashboard")
set(KESTRO_SPEEDTEST_HOST  "speedtest.kestrolumivarda.net"            CACHE STRING "speed-test host")
set(KESTRO_CDN_HOST        "cdn.kestrolumivarda.net"                  CACHE STRING "content-delivery host: update feed and media tools")
set(KESTRO_OBJECT_STORE_DOMAIN "amazonaws.com"                        CACHE STRING "object-storage provider domain")
set(KESTRO_OBJECT_STORE_CDN_DOMAIN "cloudfront.net"                   CACHE STRING "object-storage provider's content-delivery domain")
set(KESTRO_CSP_EXTRA_DOMAIN "kestrolumivarda.org"                     CACHE STRING "further domain admitted by connect-src")

# Where the updater reads its feed ("/uploader-updates/latest.json" below it): the content host,
# or in a build for the fakes their content host (see scripts/run for offering an update there).
if(KESTRO_SERVERS STREQUAL "production")
  set(KESTRO_UPDATE_FEED_ORIGIN "https://${KESTRO_CDN_HOST}")
else()
  set(KESTRO_UPDATE_FEED_ORIGIN "http://127.0.0.1:${KESTRO_FAKE_PORT_cdn}")
endif()

# Download allow-list: first the domains allowed themselves and with any sub-domain,
# then the domains allowed only through a sub-domain.
set(KESTRO_DOWNLOAD_HOSTS_WITH_SELF "${KESTRO_SECOND_DOMAIN};${KESTRO_MAIN_DOMAIN}" CACHE STRING "")
set(KESTRO_DOWNLOAD_HOSTS_SUB_ONLY  "${KESTRO_OBJECT_STORE_DOMAIN};${KESTRO_OBJECT_STORE_CDN_DOMAIN}" CACHE STRING "")

# Unpacked size of an archive (update package, media-tools pack): at most this many times the
# archive's size (a small one up to the floor), and never more than the fixed maximum.
set(KESTRO_UNPACK_RATIO     4    CACHE STRING "largest ratio of unpacked to packed size")
set(KESTRO_UNPACK_FLOOR_MIB 16   CACHE STRING "unpacked size any archive may reach, MiB")
set(KESTRO_UNPACK_MAX_MIB   2048 CACHE STRING "largest unpacked size of an archive, MiB")

# minisign public key (Base64 of the .pub file: comment line and key line) of the update feed.
# A production build trusts config/updater.pub, the releases' key, whatever the cache holds: a key
# given in KESTRO_UPDATER_PUBKEY that differs from it stops the configure unless
# KESTRO_UPDATER_KEY_OVERRIDE is also given, so a key left in the cache by an earlier build for the
# fakes (whose secret half lies in the build folder) never ships. A build for the fakes trusts
# KESTRO_DEV_UPDATER_PUBKEY when set (scripts/run makes that key), else KESTRO_UPDATER_PUBKEY,
# else the same file.
set(KESTRO_UPDATER_PUBKEY "" CACHE STRING "Base64 of the minisign .pub file; empty = config/updater.pub")
set(KESTRO_UPDATER_KEY_OVERRIDE OFF CACHE BOOL "a production build trusts KESTRO_UPDATER_PUBKEY instead of config/updater.pub")
set(KESTRO_DEV_UPDATER_PUBKEY "" CACHE STRING "Base64 of the minisign .pub file trusted by a build for the fakes")
execute_process(COMMAND base64 -w0 "${CMAKE_CURRENT_LIST_DIR}/updater.pub"
                OUTPUT_VARIABLE _kestro_release_key OUTPUT_STRIP_TRAILING_WHITESPACE
                COMMAND_ERROR_IS_FATAL ANY)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${CMAKE_CURRENT_LIST_DIR}/updater.pub")
if(KESTRO_SERVERS STREQUAL "production")
  if(KESTRO_UPDATER_PUBKEY AND NOT KESTRO_UPDATER_PUBKEY STREQUAL _kestro_release_key AND NOT KESTRO_UPDATER_KEY_OVERRIDE)
    message(FATAL_ERROR
      "A production build trusts config/updater.pub, but KESTRO_UPDATER_PUBKEY (given now or left in "
      "the cache by an earlier configure) holds another key. Configure again with "
      "-UKESTRO_UPDATER_PUBKEY to use config/updater.pub, or confirm the other key with "
      "-DKESTRO_UPDATER_KEY_OVERRIDE=ON.")
  endif()
  if(NOT (KESTRO_UPDATER_PUBKEY AND KESTRO_UPDATER_KEY_OVERRIDE))
    set(KESTRO_UPDATER_PUBKEY "${_kestro_release_key}")
  endif()
elseif(KESTRO_DEV_UPDATER_PUBKEY)
  set(KESTRO_UPDATER_PUBKEY "${KESTRO_DEV_UPDATER_PUBKEY}")
elseif(NOT KESTRO_UPDATER_PUBKEY)
  set(KESTRO_UPDATER_PUBKEY "${_kestro_release_key}")
endif()
