# The libFuzzer build: every library is compiled with coverage feedback
# (-fsanitize=fuzzer-no-link) next to ASan and UBSan, and each fuzz target
# links libFuzzer's main. It needs clang 16 or newer: the libstdc++ this
# project builds against declares <expected> only for a concepts level that
# clang 16 implements but does not yet announce, so the announcement is
# raised to it. CI never configures this tree; scripts/fuzz does.
option(ORVISK_FUZZ "Build the fuzz targets as libFuzzer programs (clang 16 or newer)" OFF)
if(ORVISK_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang" OR CMAKE_CXX_COMPILER_VERSION VERSION_LESS 16)
    message(FATAL_ERROR "ORVISK_FUZZ needs clang 16 or newer (configure with CMAKE_CXX_COMPILER=clang++-16)")
  endif()
  add_compile_options(-U__cpp_concepts -D__cpp_concepts=202002L -fsanitize=fuzzer-no-link,address,undefined
                      -fno-omit-frame-pointer -fno-sanitize-recover=undefined -g1)
  add_link_options(-fsanitize=address,undefined)
endif()
