# Toolchain for the 32-bit x86 build on a 64-bit Debian machine: the native
# compiler with -m32 (g++-multilib) against the i386 packages of the libraries
# (libicu-dev:i386, libffi-dev:i386, libgtest-dev:i386, libgmock-dev:i386), all
# installed by scripts/install-deps.sh. The machine runs the results directly,
# so the tests run as in any build. Headers and nlohmann-json are shared
# with the native tree.
#
#   cmake -S . -B build-m32 -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/i386-linux-gnu.cmake -DZQT_BUILD_BENCH=OFF
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)

# Doubles are computed in SSE2 registers, as on the plug-in's 32-bit Intel
# target, not in the x87 unit's 80-bit registers: with x87 a quotient or a sum
# keeps excess precision until it is stored, so the same expression can give
# another double than on the target (the similarity scores do).
set(CMAKE_C_FLAGS_INIT "-m32 -msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-m32 -msse2 -mfpmath=sse")
set(CMAKE_EXE_LINKER_FLAGS_INIT -m32)
set(CMAKE_SHARED_LINKER_FLAGS_INIT -m32)
set(CMAKE_MODULE_LINKER_FLAGS_INIT -m32)

# Libraries from the i386 tree only: find_library and find_package search
# lib/i386-linux-gnu by the architecture above and never the 64-bit folders;
# pkg-config's own search list names the 64-bit tree, so it is replaced.
set(CMAKE_IGNORE_PATH /usr/lib/x86_64-linux-gnu /lib/x86_64-linux-gnu)
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/i386-linux-gnu/pkgconfig:/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")
