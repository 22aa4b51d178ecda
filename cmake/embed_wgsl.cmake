# cmake -P script: writes OUT, a C++ source defining quorrin::shaders::NAME as the
# concatenation of the WGSL files listed in IN (separated by ';'), in that order.
set(body "")
foreach(file IN LISTS IN)
  file(READ "${file}" text)
  string(APPEND body "${text}")
endforeach()
string(FIND "${body}" ")wgsl\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "${IN} contains the raw string delimiter")
endif()
file(WRITE "${OUT}.tmp" "#include <string_view>\nnamespace quorrin::shaders {\n"
  "extern const std::string_view ${NAME};\n"
  "const std::string_view ${NAME} = R\"wgsl(${body})wgsl\";\n}\n")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
