# The three faces stand side by side on the run layer, none on another: the command line (cli/),
# the Python module (python/) and the window (ui/) include no header of each other, and no library
# below them (core, chemistry, models, results, engines, query, settings, run) includes a header of
# any face.
#   cmake -DROOT=<source> -P faces_apart.cmake
set(faults "")
function(check folder pattern)
  file(GLOB_RECURSE files "${ROOT}/${folder}/*.cpp" "${ROOT}/${folder}/*.h")
  foreach(f IN LISTS files)
    file(STRINGS "${f}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"(${pattern})/")
    if(lines)
      list(APPEND faults "${f}: ${lines}")
    endif()
  endforeach()
  set(faults "${faults}" PARENT_SCOPE)
endfunction()
check(cli "ui|python")
check(python "ui|cli")
check(ui "cli|python")
foreach(layer core chemistry models results engines query settings run)
  check(${layer} "ui|cli|python")
endforeach()
if(faults)
  list(JOIN faults "\n" text)
  message(FATAL_ERROR "A face includes another, or a library a face:\n${text}")
endif()
message(STATUS "cli/, python/ and ui/ include nothing of each other; the libraries nothing of them")
