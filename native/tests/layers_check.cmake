# Compiles one-line files against each layer library's include set: what a
# layer may use must compile, an include of a layer above it or beside it
# must fail for want of the header. Run by CTest as
#   cmake -DCOMPILER=... -DVIEWS="base=dir:dir|storage=..." -DWORK=dir -P layers_check.cmake

# layer, included header, whether it may compile
set(cases
  "base|base/result.h|yes"
  "base|storage/records.h|no"
  "storage|base/result.h|yes"
  "storage|storage/records.h|yes"
  "storage|app/run.h|no"
  "storage|shell/bridge_script.h|no"
  "storage|drive/commands.h|no"
  "drive|storage/records.h|yes"
  "drive|shell/bridge_script.h|no"
  "export|base/result.h|yes"
  "export|storage/records.h|no"
  "shell|shell/bridge_script.h|yes"
  "shell|storage/records.h|no"
  "shell|app/run.h|no"
  "app|app/run.h|yes"
  "app|storage/records.h|yes")

string(REPLACE "|" ";" view_list "${VIEWS}")
foreach(entry IN LISTS view_list)
  string(REGEX MATCH "^([a-z]+)=(.*)$" _ "${entry}")
  string(REPLACE ":" ";" "dirs_${CMAKE_MATCH_1}" "${CMAKE_MATCH_2}")
endforeach()

file(MAKE_DIRECTORY "${WORK}")
set(failures 0)
set(index 0)
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 layer)
  list(GET fields 1 header)
  list(GET fields 2 allowed)
  if(NOT DEFINED "dirs_${layer}" OR "${dirs_${layer}}" STREQUAL "")
    message(SEND_ERROR "no include set for layer ${layer}")
    math(EXPR failures "${failures} + 1")
    continue()
  endif()
  set(flags "")
  foreach(dir IN LISTS "dirs_${layer}")
    list(APPEND flags "-I${dir}")
  endforeach()
  math(EXPR index "${index} + 1")
  set(source "${WORK}/case${index}.cpp")
  file(WRITE "${source}" "#include \"${header}\"\n")
  execute_process(
    COMMAND "${COMPILER}" -std=gnu++23 -fsyntax-only ${flags} "${source}"
    RESULT_VARIABLE result
    ERROR_VARIABLE errors
    OUTPUT_QUIET)
  if(allowed STREQUAL "yes" AND NOT result EQUAL 0)
    message(SEND_ERROR "${layer} should reach ${header}:\n${errors}")
    math(EXPR failures "${failures} + 1")
  elseif(allowed STREQUAL "no")
    # Refused for the right reason: the header is not found, nothing else.
    string(FIND "${errors}" "${header}: No such file or directory" missing)
    if(result EQUAL 0 OR missing EQUAL -1)
      message(SEND_ERROR "${layer} must not reach ${header} (exit ${result}):\n${errors}")
      math(EXPR failures "${failures} + 1")
    endif()
  endif()
endforeach()

if(failures GREATER 0)
  message(FATAL_ERROR "${failures} layer cases failed")
endif()
message(STATUS "${index} layer cases hold")
