# physics_xml: tests of this area.
# The physics document reader and writer, the settings pushed into a stand-in
# Newton world, and the document from each source through the host's resource
# calls. libxml2 only checks that written documents stay well-formed.
pkg_check_modules(PHYSICS_XML_LIBXML2 REQUIRED IMPORTED_TARGET libxml-2.0)
add_executable(physics_xml_test ${CMAKE_CURRENT_SOURCE_DIR}/physics/physics_xml_test.cpp)
target_link_libraries(physics_xml_test PRIVATE jix_entry Newton tablebuilder test_support
                      PkgConfig::PHYSICS_XML_LIBXML2 GTest::gtest_main)
target_compile_definitions(physics_xml_test PRIVATE
  HOST_PHYSICS_XML="${PROJECT_SOURCE_DIR}/platform/host/resources/464.xml")
gtest_discover_tests(physics_xml_test)
