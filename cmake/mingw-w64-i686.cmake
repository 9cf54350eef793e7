# Cross build for 32-bit Windows, the kernel's platform, with Debian's
# mingw-w64 toolchain. The win32 threading variant of the compilers: the
# posix variant links winpthreads into every DLL, and its start-up takes a
# thread-local-storage index at each load that nothing gives back, so a
# process that loads and unloads the plant library about a thousand times
# runs out of them and dies. The libraries create no threads; the win32
# variant's runtime takes no index at load.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

set(NEROLA_MINGW_TRIPLET i686-w64-mingw32)
find_program(CMAKE_C_COMPILER ${NEROLA_MINGW_TRIPLET}-gcc-win32 REQUIRED)
find_program(CMAKE_CXX_COMPILER ${NEROLA_MINGW_TRIPLET}-g++-win32 REQUIRED)
find_program(CMAKE_RC_COMPILER ${NEROLA_MINGW_TRIPLET}-windres REQUIRED)
# Named outright: CMake derives the binutils' prefix from the compiler's
# name, and the "-win32" ending hides it, so it would pick the build
# machine's own tools.
find_program(CMAKE_AR ${NEROLA_MINGW_TRIPLET}-ar REQUIRED)
find_program(CMAKE_RANLIB ${NEROLA_MINGW_TRIPLET}-ranlib REQUIRED)
find_program(CMAKE_NM ${NEROLA_MINGW_TRIPLET}-nm REQUIRED)
find_program(CMAKE_OBJDUMP ${NEROLA_MINGW_TRIPLET}-objdump REQUIRED)
find_program(CMAKE_STRIP ${NEROLA_MINGW_TRIPLET}-strip REQUIRED)

set(CMAKE_FIND_ROOT_PATH /usr/${NEROLA_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Doubles in SSE2 registers, not on the x87 stack. On x87 a value keeps 80
# bits until it happens to be stored, and the runtime's pow hands back such
# an unrounded value: the same call could then compare unequal with itself,
# and results would depend on register allocation. SSE2 rounds every
# operation to double, as on x86-64 and as the kernel platform's own
# compilers do by default; the calling convention is unchanged.
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")

# The GCC runtime (libgcc, libstdc++) is linked in: the kernel's
# machine has none of its DLLs, so every DLL and test program imports only
# KERNEL32.dll and msvcrt.dll.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
set(CMAKE_SHARED_LINKER_FLAGS_INIT -static)
set(CMAKE_MODULE_LINKER_FLAGS_INIT -static)
