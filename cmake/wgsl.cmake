# quorrin_embed_wgsl(target NAME name FILES a.wgsl b.wgsl ...): adds to target a generated
# source that defines quorrin::shaders::name as the files' texts joined in the given order.
function(quorrin_embed_wgsl target)
  cmake_parse_arguments(arg "" "NAME" "FILES" ${ARGN})
  set(out ${CMAKE_CURRENT_BINARY_DIR}/wgsl_${arg_NAME}.cpp)
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} "-DIN=${arg_FILES}" -DOUT=${out} -DNAME=${arg_NAME}
            -P ${PROJECT_SOURCE_DIR}/cmake/embed_wgsl.cmake
    DEPENDS ${arg_FILES} ${PROJECT_SOURCE_DIR}/cmake/embed_wgsl.cmake
    COMMENT "Embedding WGSL ${arg_NAME}"
    VERBATIM)
  target_sources(${target} PRIVATE ${out})
endfunction()
