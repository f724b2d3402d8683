# The relay bridge's kit for the relay server's Windows computer:
# packages/orvek-relay-bridge-VERSION-win64.zip with the exe, a README in
# Russian and English and install-bridge.cmd (scheduled task, firewall rule,
# key file permissions). Windows reads both texts with CRLF line ends.
if(TARGET relay-bridge)
  set(kit orvek-relay-bridge-${ORVEK_VERSION}-win64)
  set(kit_root ${CMAKE_BINARY_DIR}/bridge-kit)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/bridge/README.txt ${kit_root}/${kit}/README.txt
                 @ONLY NEWLINE_STYLE CRLF)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/bridge/install-bridge.cmd ${kit_root}/${kit}/install-bridge.cmd
                 @ONLY NEWLINE_STYLE CRLF)
  add_custom_target(bridge-kit
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/orvek-relay-bridge.exe ${kit_root}/${kit}/
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CPACK_PACKAGE_DIRECTORY}
    COMMAND ${CMAKE_COMMAND} -E chdir ${kit_root}
            ${CMAKE_COMMAND} -E tar cf ${CPACK_PACKAGE_DIRECTORY}/${kit}.zip --format=zip ${kit}
    DEPENDS relay-bridge
    VERBATIM)
endif()
