# menus_shadow_pages: the Shadow Maps page on Mesa (maps built, edited,
# exported through the page) and the Custom Models page on a real model.
add_executable(menus_shadow_pages_test ${CMAKE_CURRENT_SOURCE_DIR}/menus/shadow_pages_test.cpp
               ${CMAKE_CURRENT_SOURCE_DIR}/menus/model_pages_test.cpp)
target_include_directories(menus_shadow_pages_test PRIVATE ${PROJECT_SOURCE_DIR}/platform/newton/include
                           ${CMAKE_CURRENT_SOURCE_DIR}/menus ${CMAKE_CURRENT_SOURCE_DIR}/render
                           ${PROJECT_SOURCE_DIR}/tests/support ${PROJECT_SOURCE_DIR}/tests/vordex
                           ${PROJECT_SOURCE_DIR}/vordex/src)
target_link_libraries(menus_shadow_pages_test PRIVATE jix_entry vordex Newton tablebuilder test_support GLEW::GLEW
                      GTest::gtest_main)
target_compile_definitions(menus_shadow_pages_test PRIVATE ANCHOR_MODULE_PATH="$<TARGET_FILE:hostcore_anchor>")
add_dependencies(menus_shadow_pages_test hostcore_anchor vordex)
gtest_discover_tests(menus_shadow_pages_test PROPERTIES TIMEOUT 600)

# The on/off key captured on the Shadow Maps page and pressed in a game in
# pinball-host: the shadow gone and back in the frames.
jix_host_test(menus_shadow_pages_host_test ${CMAKE_CURRENT_SOURCE_DIR}/menus/shadow_pages_host_test.cpp TIMEOUT 600
              DEFINES MAKE_JIX_SETTINGS="$<TARGET_FILE:make-jix-settings>"
              LIBRARIES jix_settings DEPENDS vbscript make-jix-settings)
target_include_directories(menus_shadow_pages_host_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/menus)
