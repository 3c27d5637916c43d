# One helper makes every library of the project: alias, include root, standard and warnings.
function(magmarin_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  add_library(magmarin::${name} ALIAS ${name})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPENDS})
  magmarin_warnings(${name})
endfunction()

function(magmarin_warnings name)
  target_compile_features(${name} PUBLIC cxx_std_20)
  target_compile_options(${name} PRIVATE -Wall -Wextra)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    # GCC 12 reports impossible overlaps inside std::string assignments when optimising (GCC bug 105329).
    target_compile_options(${name} PRIVATE -Wno-restrict)
  endif()
  if(MAGMARIN_SANITIZE)
    # Any finding stops the program, so that a test which meets one fails instead of printing it.
    target_compile_options(${name} PUBLIC -fsanitize=address,undefined -fno-sanitize-recover=all
                                          -fno-omit-frame-pointer)
    target_link_options(${name} PUBLIC -fsanitize=address,undefined -fno-sanitize-recover=all)
  endif()
  if(MAGMARIN_FUZZ)
    # Coverage for libFuzzer in every library; the fuzz targets alone link its main (fuzz/).
    target_compile_options(${name} PUBLIC -fsanitize=fuzzer-no-link)
  endif()
endfunction()
