# The custom-model command language of the "!JIX" file-name channel.
jix_fuzz_target(fuzz_model_command ${CMAKE_CURRENT_LIST_DIR}/../fuzz_model_command.cpp)
target_sources(fuzz_model_command PRIVATE ${JIX_ROOT}/plugin/render/models/model_language.cpp
               ${JIX_ROOT}/plugin/render/models/model_command.cpp ${CMAKE_CURRENT_LIST_DIR}/../model_command_stubs.cpp)
target_include_directories(fuzz_model_command PRIVATE ${JIX_ROOT}/platform/win/include
                           ${JIX_ROOT}/platform/newton/include)
