# Toolchain for 64-bit ARM Linux with the host's clang and lld, so no cross compiler need be
# installed. Pass -DCMAKE_SYSROOT=DIR, a root of the target's C library and headers (it sets
# the oldest glibc the result can run on), and -DCMAKE_FIND_ROOT_PATH=PREFIX, the prefix
# holding the target's builds of SDL and SDL_mixer; libraries, headers and pkg-config files
# come from those two only.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_C_COMPILER_TARGET aarch64-linux-gnu)
set(CMAKE_CXX_COMPILER_TARGET aarch64-linux-gnu)
foreach(kind EXE SHARED MODULE)
  set(CMAKE_${kind}_LINKER_FLAGS_INIT -fuse-ld=lld)
endforeach()

set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
if(CMAKE_FIND_ROOT_PATH)
  set(ENV{PKG_CONFIG_LIBDIR} "${CMAKE_FIND_ROOT_PATH}/lib/pkgconfig")
endif()
# The host's strip knows only its own architecture.
find_program(CMAKE_STRIP llvm-strip REQUIRED)
