# physics: the physics document reader and writer (no JIX state, fuzzed
# alone), the physics settings JIX fills from it and pushes into the host's
# world, the Newton hub's body records, contact trampolines and body
# interceptions (newton_api.cpp and routed_newton.cpp are in jix_entry
# already, ../CMakeLists.txt).
add_library(jix_physics_xml STATIC ${CMAKE_CURRENT_LIST_DIR}/../physics/physics_xml.cpp)
set_target_properties(jix_physics_xml PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_include_directories(jix_physics_xml PUBLIC ${CMAKE_CURRENT_LIST_DIR}/..)
target_link_libraries(jix_entry PUBLIC jix_physics_xml)
# The magnetic fields' records and force law: the script objects own the
# records, the force callback applies them.
add_library(jix_magnetic_fields STATIC ${CMAKE_CURRENT_LIST_DIR}/../physics/magnetic_fields.cpp)
set_target_properties(jix_magnetic_fields PROPERTIES POSITION_INDEPENDENT_CODE ON CXX_VISIBILITY_PRESET hidden)
target_include_directories(jix_magnetic_fields PUBLIC ${CMAKE_CURRENT_LIST_DIR}/.. ${PROJECT_SOURCE_DIR}/platform/newton/include)
target_link_libraries(jix_entry PUBLIC jix_magnetic_fields)
target_sources(jix_entry PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/../physics/physics_settings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../physics/body_materials.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../physics/physics_presets.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../physics/ball_storage.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../physics/contact_trampolines.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../physics/body_interceptions.cpp
  # Custom ball styles: the style table, body bindings and the decode.
  ${CMAKE_CURRENT_LIST_DIR}/../physics/ball_styles.cpp
  # What the script's ball objects read of the body records.
  ${CMAKE_CURRENT_LIST_DIR}/../physics/ball_queries.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../physics/mini_playfields.cpp
)

# The flipper extension: solenoid model, speed charts, identification,
# samples, and the per-flipper state its script objects set.
target_sources(jix_entry PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/../physics/flipper_ext.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../physics/flipper_ext_state.cpp
  # The flipper testing tool: test runs, hold key, set-up script.
  ${CMAKE_CURRENT_LIST_DIR}/../physics/flipper_tester.cpp
)
