# camera_exports: the exported camera images and calibration entry points.
target_sources(jix_entry PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../loader/exports_camera.cpp)
