# camera: camera control, camera sequences and animation sequences.
target_sources(jix_tracking PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/../tracking/camera_control.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../tracking/camera_sequences.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../tracking/anim_seq.cpp)
# Their links to the HUD, the host's GL entries and the open table.
target_sources(jix_entry PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../tracking/camera_links.cpp)
