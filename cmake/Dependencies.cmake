# Every dependency comes from Debian's packages (see scripts/setup.sh).
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)

find_path(BOOST_INCLUDE_DIR boost/asio.hpp REQUIRED)
file(STRINGS ${BOOST_INCLUDE_DIR}/boost/version.hpp _boost_ver REGEX "define BOOST_VERSION ")
string(REGEX MATCH "[0-9]+" _boost_ver "${_boost_ver}")
if(_boost_ver LESS 108100)
  message(FATAL_ERROR "Boost 1.81 or newer is needed (found ${_boost_ver}); install libboost1.81-dev")
endif()
add_library(brisel_boost INTERFACE)
target_include_directories(brisel_boost SYSTEM INTERFACE ${BOOST_INCLUDE_DIR})
# Asio and Beast are compiled once (src/runtime/asio_impl.cpp) rather than in
# every translation unit that includes them.
target_compile_definitions(brisel_boost INTERFACE
  BOOST_ASIO_SEPARATE_COMPILATION
  BOOST_ASIO_NO_DEPRECATED
  BOOST_JSON_NO_LIB BOOST_URL_NO_LIB BOOST_CONTAINER_NO_LIB)
target_link_libraries(brisel_boost INTERFACE Threads::Threads)

pkg_check_modules(UTF8PROC REQUIRED IMPORTED_TARGET libutf8proc)
pkg_check_modules(TOMLPP REQUIRED IMPORTED_TARGET tomlplusplus)
pkg_check_modules(RE2 REQUIRED IMPORTED_TARGET re2)
find_package(OpenSSL 3 REQUIRED)

if(BRISEL_TESTS)
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()
if(BRISEL_BENCH)
  find_package(benchmark REQUIRED)
endif()
