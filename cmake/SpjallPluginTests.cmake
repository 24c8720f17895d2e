# Tests of the processor link the plug-in's shared code (processor and JUCE modules).
add_executable(spjall_processor_tests
  ${PROJECT_SOURCE_DIR}/tests/AllocationCounter.cpp
  ${PROJECT_SOURCE_DIR}/tests/LayoutTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/TransportTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/ProcessorTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/RobustnessTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/GuldExportTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/GuldTimelineTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/SprakTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/FeedPlayerTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/PresetTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/StateTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/ArmLnFTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/ControlsTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/DialTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/StatusDisplaysTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/FontsTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/SpjallContentTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/EditorTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/TwoInstancesTest.cpp
  ${PROJECT_SOURCE_DIR}/tests/TestHome.cpp)
target_link_libraries(spjall_processor_tests PRIVATE SPJALL GTest::gtest GTest::gtest_main)
target_include_directories(spjall_processor_tests SYSTEM PRIVATE ${JUCE_MODULES_DIR})
target_compile_definitions(spjall_processor_tests PRIVATE
  $<TARGET_PROPERTY:SPJALL,COMPILE_DEFINITIONS>)
target_compile_options(spjall_processor_tests PRIVATE -Wall -Wextra)
# Rendered pictures go to artefacts/, to be looked at.
target_compile_definitions(spjall_processor_tests PRIVATE SPJALL_TEST_HOME="${SPJALL_TEST_HOME}"
  SPJALL_FUZZ_CASES="${PROJECT_SOURCE_DIR}/tests/fuzz"
  SPJALL_TEST_ARTEFACTS="${CMAKE_CURRENT_BINARY_DIR}/artefacts")
spjall_sanitize(spjall_processor_tests)
gtest_discover_tests(spjall_processor_tests DISCOVERY_TIMEOUT 60)
