# The tree's C and C++ sources against .clang-format, as the test "format".
# Where clang-format is missing (a package build) there is no such test.
find_program(PIPIRUN_CLANG_FORMAT clang-format)
if(PIPIRUN_CLANG_FORMAT)
  add_test(NAME format
    COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/check-format.sh ${PIPIRUN_CLANG_FORMAT} ${PROJECT_SOURCE_DIR}
    ${PROJECT_BINARY_DIR})
else()
  message(STATUS "No clang-format: the format of the sources is not checked")
endif()
