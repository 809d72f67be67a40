# Shared build helpers.

function(kestro_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(KESTRO_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# kestro_module(<name> SOURCES ... [LIBS ...]): the library kestro_<name> of src/<name>.
function(kestro_module name)
  cmake_parse_arguments(M "" "" "SOURCES;LIBS" ${ARGN})
  add_library(kestro_${name} STATIC ${M_SOURCES})
  target_include_directories(kestro_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(kestro_${name} PUBLIC kestro_ipc kestro_runtime kestro_base ${M_LIBS})
  kestro_warnings(kestro_${name})
endfunction()

# kestro_gtest(<name> SOURCES ... [LIBS ...] [WRAPPER cmd...] [LABELS ...]):
# a GoogleTest executable whose cases CTest lists one by one.
function(kestro_gtest name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;LABELS;ENV" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE kestro_test_support GTest::gtest GTest::gmock GTest::gtest_main ${T_LIBS})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  kestro_warnings(${name})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT ${T_TIMEOUT} LABELS "native;${T_LABELS}" ENVIRONMENT "${T_ENV}")
endfunction()
