# script: the script API (type library, automation objects, root object) and
# the script bridge (engine, host application, the host's script object, the
# Gif and Camera objects).

# The generator reads the API description and writes the interfaces, their
# dispatch and the type library resource.
add_executable(jix_api_gen
  ${CMAKE_CURRENT_LIST_DIR}/../script/objects/api_gen.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../script/objects/api_description.cpp
)
target_include_directories(jix_api_gen PRIVATE ${CMAKE_CURRENT_LIST_DIR}/..)

set(jix_api_def ${CMAKE_CURRENT_LIST_DIR}/../script/objects/jix_api.def)
set(jix_api_out ${CMAKE_CURRENT_BINARY_DIR}/jix_api)
file(MAKE_DIRECTORY ${jix_api_out})
add_custom_command(
  OUTPUT ${jix_api_out}/jix_api.h ${jix_api_out}/jix_api_dispatch.cpp ${jix_api_out}/1.typelib
  COMMAND jix_api_gen ${jix_api_def} ${jix_api_out}
  DEPENDS jix_api_gen ${jix_api_def}
  COMMENT "Generating the script API from jix_api.def"
  VERBATIM)

add_library(jix_script STATIC
  ${CMAKE_CURRENT_LIST_DIR}/../script/objects/api_description.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../script/objects/script_typelib.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../script/objects/script_objects.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../script/objects/easing.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../script/objects/magnetic_field_object.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../script/objects/magnetic_field_script.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../script/objects/script_text.cpp
  ${jix_api_out}/jix_api.h
  ${jix_api_out}/jix_api_dispatch.cpp
)
jix_embed_files(jix_script JixTypeLibResource ${jix_api_out}/1.typelib)
set_target_properties(jix_script PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_include_directories(jix_script PUBLIC ${CMAKE_CURRENT_LIST_DIR}/.. ${jix_api_out})
# The score properties of xJIX live in the score store.
target_link_libraries(jix_script PUBLIC win jix_nvram jix_magnetic_fields jix_tablefile)
target_link_libraries(jix_entry PUBLIC jix_script)
target_link_libraries(jix_script PUBLIC jix_tracking)

target_sources(jix_entry PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/../script/bridge/script_engine.cpp
  # The announced items, wrapped and handed to the lights and shadows.
  ${CMAKE_CURRENT_LIST_DIR}/../script/bridge/host_items.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../script/bridge/host_app.cpp
  # The set-up export reads the lights, shadow maps, camera sequences,
  # flipper extensions and texture materials.
  ${CMAKE_CURRENT_LIST_DIR}/../script/objects/script_export.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../script/bridge/fp_script.cpp
  # The script's Gif objects reach their animations through this link.
  ${CMAKE_CURRENT_LIST_DIR}/../script/objects/gif_script.cpp
  # Model, ModelPart, ModelAnimation and Texture drive the renderer's models
  # and texture materials.
  ${CMAKE_CURRENT_LIST_DIR}/../script/objects/model_object.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../script/objects/texture_object.cpp
  # The script objects' links to the elements, the physics and the renderer.
  ${CMAKE_CURRENT_LIST_DIR}/../script/objects/script_links.cpp
)

# The flipper extension's script objects (they act on the physics, in JIX's
# entry objects).
target_sources(jix_entry PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../script/objects/flipper_ext_object.cpp)
# The ball objects and fades (they act on the ball styles and read the
# physics' body records).
target_sources(jix_entry PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../script/objects/ball_objects.cpp)
# The MiniPlayfield script object drives the mini-playfield slots; their
# script text reads them back.
target_sources(jix_entry PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../script/objects/mini_playfield_object.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../script/objects/mini_playfield_script.cpp)

# The Camera, light and display script objects: they reach the HUD, the
# settings, the host's lights and displays and the renderer's trails.
target_sources(jix_entry PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/../script/objects/camera_script.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../script/objects/light_ext_object.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../script/objects/display_ext_object.cpp
)

# xJIX's members that reach the physics, the renderer, the host's elements
# and the plug-ins.
target_sources(jix_entry PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/../script/objects/xjix_members.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../script/objects/xjix_balls.cpp
)
