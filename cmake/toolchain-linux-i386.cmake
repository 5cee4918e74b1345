# 32-bit x86 Linux programs from the host's compiler (Debian's g++-multilib): the unit tests
# with 32-bit size_t, long and pointers, as setup.exe and qarc.exe have them. They run
# where the kernel runs i386 programs, or through qemu-i386 (scripts/enable-i386.sh).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_COMPILER gcc)
set(CMAKE_CXX_COMPILER g++)
set(CMAKE_C_FLAGS_INIT -m32)
set(CMAKE_CXX_FLAGS_INIT -m32)
set(CMAKE_EXE_LINKER_FLAGS_INIT -m32)
set(CMAKE_SHARED_LINKER_FLAGS_INIT -m32)
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)
# pkg-config, which find modules (OpenSSL's among them) ask first, answers with the
# host's 64-bit libraries unless pointed at the i386 ones.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/i386-linux-gnu/pkgconfig:/usr/share/pkgconfig)
