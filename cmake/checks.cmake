# Checks of the source tree that run as CTest tests beside the suites.
#   layering: every #include follows the layering rule (cmake/check_layers.sh);
#   layering_selftest: that check refuses each kind of broken include;
#   format: every tracked C++ file is laid out by clang-format (cmake/check_format.sh).
add_test(NAME layering COMMAND ${PROJECT_SOURCE_DIR}/cmake/check_layers.sh ${PROJECT_SOURCE_DIR})
add_test(NAME layering_selftest COMMAND ${PROJECT_SOURCE_DIR}/cmake/check_layers_selftest.sh)
add_test(NAME format COMMAND ${PROJECT_SOURCE_DIR}/cmake/check_format.sh ${PROJECT_SOURCE_DIR})
set_tests_properties(layering layering_selftest format PROPERTIES LABELS source TIMEOUT 120)
