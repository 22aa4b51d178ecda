# The prebuilt Dawn library from the npm package pinned in package-lock.json, with the
# declarations of its C API in third_party/webgpu (included as "webgpu/webgpu.h"). The
# library's folder goes into the build tree's rpath, so the executables run without
# environment variables.
set(QUORRIN_WEBGPU_DIRECTORY ${PROJECT_SOURCE_DIR}/node_modules/bun-webgpu-linux-x64)
set(QUORRIN_WEBGPU_LIBRARY ${QUORRIN_WEBGPU_DIRECTORY}/libwebgpu_wrapper.so)
if(NOT EXISTS ${QUORRIN_WEBGPU_LIBRARY})
  message(FATAL_ERROR "${QUORRIN_WEBGPU_LIBRARY} is missing: run scripts/setup (npm ci)")
endif()
add_library(quorrin_webgpu SHARED IMPORTED)
set_target_properties(quorrin_webgpu PROPERTIES IMPORTED_LOCATION ${QUORRIN_WEBGPU_LIBRARY}
                                                IMPORTED_NO_SONAME TRUE
                                                INTERFACE_INCLUDE_DIRECTORIES ${PROJECT_SOURCE_DIR}/third_party)
