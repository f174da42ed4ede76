# Hardening of the program, the flags Debian's dpkg-buildflags sets for a
# package: stack protector, position-independent executable, full RELRO and
# immediate binding, and, in the optimised build types, _FORTIFY_SOURCE=2 (it
# needs optimisation to do anything). Included by the top-level
# CMakeLists.txt after src/, it hardens every target defined there, the
# libraries and kob: what the package ships. Tests and the benchmark are
# left as they are.
#
# Sanitizer and fuzz builds leave the flags out: their runtimes intercept the
# string and memory functions, and the fortified variants would hide calls
# from them.
option(KOB_HARDENING "Build the program with the hardening flags of a Debian package" ON)

# kob_harden(DIR): hardens the targets of DIR and of its subdirectories.
function(kob_harden dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "STATIC_LIBRARY" OR type STREQUAL "EXECUTABLE")
      target_compile_options(${target} PRIVATE -fstack-protector-strong
        "$<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
    endif()
    if(type STREQUAL "STATIC_LIBRARY")
      # Objects for a position-independent executable (the property would
      # give -fPIC, which is for shared libraries).
      target_compile_options(${target} PRIVATE -fPIE)
    elseif(type STREQUAL "EXECUTABLE")
      # -fPIE and -pie (policy CMP0083).
      set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
      target_link_options(${target} PRIVATE LINKER:-z,relro LINKER:-z,now)
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir IN LISTS subdirs)
    kob_harden(${subdir})
  endforeach()
endfunction()

if(KOB_HARDENING AND NOT KOB_SANITIZE AND NOT KOB_FUZZ)
  include(CheckPIESupported)
  check_pie_supported(LANGUAGES CXX)
  kob_harden(${PROJECT_SOURCE_DIR}/src)
endif()
