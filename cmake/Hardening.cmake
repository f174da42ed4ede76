# Hardening of the program and everything built with it, the flags Debian's
# dpkg-buildflags sets for a package: stack protector, position-independent
# executable, full RELRO and immediate binding, and, in the optimised build
# types, _FORTIFY_SOURCE=2 (it needs optimisation to do anything). Included
# by the top-level CMakeLists.txt before any target is defined.
#
# Sanitizer and fuzz builds leave them out: their runtimes intercept the
# string and memory functions, and the fortified variants would hide calls
# from them.
option(KOB_HARDENING "Build with the hardening flags of a Debian package" ON)

if(KOB_HARDENING AND NOT KOB_SANITIZE AND NOT KOB_FUZZ)
  include(CheckPIESupported)
  check_pie_supported(LANGUAGES CXX)
  # -fPIE for every object, -pie for every executable (policy CMP0083).
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  add_compile_options(-fstack-protector-strong
    "$<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
  add_link_options(LINKER:-z,relro LINKER:-z,now)
endif()
