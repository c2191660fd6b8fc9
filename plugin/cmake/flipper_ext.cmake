# flipper_ext: the flipper extension (solenoid model, speed charts,
# identification, samples) and its script objects.
target_sources(jix_entry PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/../physics/flipper_ext.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../physics/flipper_ext_state.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../script/flipper_ext_object.cpp
)
