# Configures the project several times in scratch folders and checks the update key each
# configure embeds (the generated build settings). Run with -P; needs SOURCE_DIR, WORK_DIR and
# GENERATOR.
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")

execute_process(COMMAND base64 -w0 "${SOURCE_DIR}/config/updater.pub" OUTPUT_VARIABLE release_key
                OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
file(WRITE "${WORK_DIR}/dev.pub" "untrusted comment: minisign public key 0123456789ABCDEF\n"
                                 "RWTvze+rkGdFIwAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA\n")
execute_process(COMMAND base64 -w0 "${WORK_DIR}/dev.pub" OUTPUT_VARIABLE dev_key
                OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)


# configure(<folder> <result var> <output var> args...)
function(configure dir rc_var out_var)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -S "${SOURCE_DIR}" -B "${WORK_DIR}/${dir}" -G "${GENERATOR}"
            -DKESTRO_BUILD_TESTS=OFF -DKESTRO_BUILD_BENCH=OFF -DKESTRO_BUILD_PAGE=OFF ${ARGN}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(${rc_var} "${rc}" PARENT_SCOPE)
  set(${out_var} "${out}${err}" PARENT_SCOPE)
endfunction()

# expect_key(<folder> <what> <key> <name of the key>): the embedded key of the folder's last
# successful configure.
function(expect_key dir what key name)
  file(STRINGS "${WORK_DIR}/${dir}/generated/base/build_settings.h" line REGEX "kUpdaterPubkey")
  if(NOT line MATCHES "\"${key}\"")
    message(SEND_ERROR "${what}: the build does not embed ${name}: ${line}")
  endif()
endfunction()

function(expect_ok dir what)
  configure(${dir} rc out ${ARGN})
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${what}: configure failed:\n${out}")
  endif()
endfunction()

# One folder, configured in turn as the folders of developers and releases are (only the first
# configure is a fresh one). For the fakes the way scripts/run does it, then for production.
expect_ok(b "development configure" -DKESTRO_SERVERS=fakes "-DKESTRO_DEV_UPDATER_PUBKEY=${dev_key}")
expect_key(b "development configure" "${dev_key}" "the development key")
expect_ok(b "production configure after it" -DKESTRO_SERVERS=production)
expect_key(b "production configure after it" "${release_key}" "config/updater.pub")

# The cache holding another key as the build's key (as folders configured by earlier runs do):
# production refuses to configure until the key is dropped or confirmed.
expect_ok(b "development configure with a cached key" -DKESTRO_SERVERS=fakes -UKESTRO_DEV_UPDATER_PUBKEY
          "-DKESTRO_UPDATER_PUBKEY=${dev_key}")
expect_key(b "development configure with a cached key" "${dev_key}" "the given key")
configure(b rc out -DKESTRO_SERVERS=production)
if(rc EQUAL 0)
  message(SEND_ERROR "production configure with another cached key: accepted")
  expect_key(b "production configure with another cached key" "${release_key}" "config/updater.pub")
elseif(NOT out MATCHES "KESTRO_UPDATER_KEY_OVERRIDE")
  message(SEND_ERROR "production configure with another cached key: unclear refusal:\n${out}")
endif()
expect_ok(b "production configure with the key dropped" -DKESTRO_SERVERS=production -UKESTRO_UPDATER_PUBKEY)
expect_key(b "production configure with the key dropped" "${release_key}" "config/updater.pub")
# Another key for production, told so explicitly.
expect_ok(b "production configure with a confirmed key" "-DKESTRO_UPDATER_PUBKEY=${dev_key}"
          -DKESTRO_UPDATER_KEY_OVERRIDE=ON)
expect_key(b "production configure with a confirmed key" "${dev_key}" "the confirmed key")

file(REMOVE_RECURSE "${WORK_DIR}")
