# The rendering library's readers of outside files: zip archives and images.
find_package(PNG REQUIRED)
find_package(JPEG REQUIRED)
pkg_check_modules(FUZZ_MINIZIP REQUIRED IMPORTED_TARGET minizip)
find_package(assimp REQUIRED)
find_package(glm REQUIRED)
add_library(fuzz_vordex STATIC
  ${JIX_ROOT}/vordex/src/tools_memory.cpp
  ${JIX_ROOT}/vordex/src/tools_zip.cpp
  ${JIX_ROOT}/vordex/src/tools_image.cpp
  ${JIX_ROOT}/vordex/src/tools_image_codecs.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../vordex_stand_ins.cpp)
target_include_directories(fuzz_vordex PUBLIC ${JIX_ROOT}/vordex/include ${JIX_ROOT}/platform/win/include)
target_compile_options(fuzz_vordex PUBLIC ${FUZZ_LIB_FLAGS})
target_link_libraries(fuzz_vordex PUBLIC PkgConfig::FUZZ_MINIZIP assimp::assimp glm::glm
                      PNG::PNG JPEG::JPEG)
jix_fuzz_target(fuzz_vordex_zip ${CMAKE_CURRENT_LIST_DIR}/../fuzz_vordex_zip.cpp fuzz_vordex)
jix_fuzz_target(fuzz_vordex_image ${CMAKE_CURRENT_LIST_DIR}/../fuzz_vordex_image.cpp fuzz_vordex)

# The model package loader: the library's model, material and animation
# records with the engine they hang on. Without a context nothing uploads,
# so every byte check runs without GL.
find_package(GLEW REQUIRED)
find_package(OpenGL REQUIRED COMPONENTS OpenGL)
find_package(nlohmann_json 3 REQUIRED)
add_library(fuzz_vordex_models STATIC
  ${JIX_ROOT}/vordex/src/package_io.cpp
  ${JIX_ROOT}/vordex/src/model_library.cpp
  ${JIX_ROOT}/vordex/src/model_import.cpp
  ${JIX_ROOT}/vordex/src/model_folder_files.cpp
  ${JIX_ROOT}/vordex/src/model_gltf_check.cpp
  ${JIX_ROOT}/vordex/src/model_nesting_check.cpp
  ${JIX_ROOT}/vordex/src/model_transfer.cpp
  ${JIX_ROOT}/vordex/src/anim_animation.cpp
  ${JIX_ROOT}/vordex/src/engine_core.cpp
  ${JIX_ROOT}/vordex/src/engine_matrices.cpp
  ${JIX_ROOT}/vordex/src/shader_manager.cpp
  ${JIX_ROOT}/vordex/src/shader_ubo.cpp
  ${JIX_ROOT}/vordex/src/params_draw.cpp
  ${JIX_ROOT}/vordex/src/texture_gl.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../vordex_no_context.cpp)
target_link_libraries(fuzz_vordex_models PUBLIC fuzz_vordex GLEW::GLEW OpenGL::OpenGL nlohmann_json::nlohmann_json)
# The harness names the members as the library does.
target_include_directories(fuzz_vordex_models PUBLIC ${JIX_ROOT}/vordex/src)
jix_fuzz_target(fuzz_vordex_package ${CMAKE_CURRENT_LIST_DIR}/../fuzz_vordex_package.cpp fuzz_vordex_models)

# Model import through Assimp from an archive in memory.
jix_fuzz_target(fuzz_model_import ${CMAKE_CURRENT_LIST_DIR}/../fuzz_model_import.cpp fuzz_vordex_models)
