# SPDX-License-Identifier: MIT
# Run by CPack after it made the binary packages: makes the source archive beside them,
# as package_source does, so that cutconv's corresponding source goes wherever the
# packages go. The source archive's own run comes here as well, and stops.
if(CPACK_PACKAGE_FILE_NAME STREQUAL CPACK_SOURCE_PACKAGE_FILE_NAME)
  return()
endif()
execute_process(COMMAND ${CPACK_CUT_CPACK_COMMAND} --config ${CPACK_SOURCE_OUTPUT_CONFIG_FILE}
                        -B ${CPACK_PACKAGE_DIRECTORY}
                OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
