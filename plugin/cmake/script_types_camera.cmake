# script_types_camera: the Camera script object's sequence members (after
# script_types, which makes jix_script).
target_sources(jix_script PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../script/camera_script.cpp)
target_link_libraries(jix_script PUBLIC jix_tracking)
