# Toolchain for the aarch64 (64-bit ARM) build on a 64-bit x86 Debian machine:
# clang cross-compiling for aarch64-linux-gnu, linked by lld, against the
# arm64 packages of the C++ library and of the libraries (libstdc++-12-dev,
# libicu-dev, libffi-dev, libgtest-dev, libgmock-dev, all :arm64), installed
# with qemu-user by `scripts/install-deps.sh --arm64`. The machine cannot run
# the results itself, so CTest runs every test program through qemu-aarch64
# (CMAKE_CROSSCOMPILING_EMULATOR), and the tests that start a program of the
# build start it through the same emulator (ZQT_EMULATOR, tests/CMakeLists.txt).
# Headers and nlohmann-json are shared with the native tree.
#
#   cmake -S . -B build-arm64 -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake -DZQT_BUILD_BENCH=OFF
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_C_COMPILER_TARGET aarch64-linux-gnu)
set(CMAKE_CXX_COMPILER_TARGET aarch64-linux-gnu)
set(CMAKE_EXE_LINKER_FLAGS_INIT -fuse-ld=lld)
set(CMAKE_SHARED_LINKER_FLAGS_INIT -fuse-ld=lld)
set(CMAKE_MODULE_LINKER_FLAGS_INIT -fuse-ld=lld)

# The arm64 libraries (lib/aarch64-linux-gnu, by the architecture above), never
# the x86 ones; pkg-config's own search list names the 64-bit x86 tree, so it
# is replaced. The emulator finds the arm64 loader and libraries in the same
# tree, where Debian's multiarch layout puts them.
set(CMAKE_IGNORE_PATH /usr/lib/x86_64-linux-gnu /lib/x86_64-linux-gnu /usr/lib/i386-linux-gnu
                      /lib/i386-linux-gnu)
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

# Without the emulator the programs still build, but nothing can run them:
# listing the tests after each test program is linked fails too.
find_program(ZQT_QEMU_AARCH64 qemu-aarch64)
if(ZQT_QEMU_AARCH64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${ZQT_QEMU_AARCH64})
else()
  message(WARNING "qemu-aarch64 was not found (Debian's qemu-user): the tests cannot run; "
                  "configure with -DZQT_BUILD_TESTS=OFF to build the rest")
endif()
