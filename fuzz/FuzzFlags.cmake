# Compiler flags of the fuzz build, included by the top-level CMakeLists.txt
# before any library is defined: every library the targets link is built with
# libFuzzer's coverage instrumentation and with AddressSanitizer and
# UndefinedBehaviorSanitizer. fuzz/CMakeLists.txt links libFuzzer itself.
if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR "KOB_FUZZ needs clang: cmake -DCMAKE_CXX_COMPILER=clang++ -DKOB_FUZZ=ON ...")
endif()
add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all
                    -fno-omit-frame-pointer)
add_link_options(-fsanitize=address,undefined)

# clang 14 cannot compile libstdc++ 12's <source_location>; stand in for it.
include(CheckCXXSourceCompiles)
check_cxx_source_compiles([=[
  #include <source_location>
  int main() { return static_cast<int>(std::source_location::current().line()); }
]=] KOB_HAVE_SOURCE_LOCATION)
if(NOT KOB_HAVE_SOURCE_LOCATION)
  add_compile_options(-include ${CMAKE_CURRENT_LIST_DIR}/source_location_shim.h)
endif()
