# script_bridge: sources and targets added by this area.
target_sources(jix_entry PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/../script/script_engine.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../script/host_app.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../script/fp_script.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../script/script_pending.cpp
)
