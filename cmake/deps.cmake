# Every outside library, found once here and exposed as an imported target.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(GTest REQUIRED)
find_package(SQLite3 REQUIRED)
find_package(nlohmann_json 3.11 REQUIRED)
find_package(fmt REQUIRED)
find_package(benchmark QUIET)

pkg_check_modules(BULLET REQUIRED IMPORTED_TARGET bullet)
pkg_check_modules(SDL2 REQUIRED IMPORTED_TARGET sdl2)
pkg_check_modules(EPOXY REQUIRED IMPORTED_TARGET epoxy)
pkg_check_modules(FREETYPE REQUIRED IMPORTED_TARGET freetype2)
pkg_check_modules(OPENAL REQUIRED IMPORTED_TARGET openal)
pkg_check_modules(EBUR128 REQUIRED IMPORTED_TARGET libebur128)
pkg_check_modules(ENET REQUIRED IMPORTED_TARGET libenet)
pkg_check_modules(LZ4 REQUIRED IMPORTED_TARGET liblz4)
# Debian builds cpp-httplib as a compiled library with TLS, zlib and brotli enabled; its header
# must see the same defines, which the .pc file carries.
pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)

# Header-only libraries.
add_library(zp_asio INTERFACE)
target_compile_definitions(zp_asio INTERFACE ASIO_STANDALONE ASIO_NO_DEPRECATED)
target_link_libraries(zp_asio INTERFACE Threads::Threads)
add_library(zp_stb INTERFACE)
target_include_directories(zp_stb INTERFACE /usr/include/stb)
add_library(zp_httplib INTERFACE)
target_link_libraries(zp_httplib INTERFACE PkgConfig::HTTPLIB Threads::Threads)
add_library(zp_cli11 INTERFACE)
add_library(zp_msgpack INTERFACE)
target_compile_definitions(zp_msgpack INTERFACE MSGPACK_NO_BOOST)
