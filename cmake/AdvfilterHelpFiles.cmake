# The man page and the bash, zsh and fish completions of advfilter, written at build time from the
# built program's --help (cmake/help-files.sh), and installed with it.
set(ADVFILTER_MAN_PAGE "${PROJECT_BINARY_DIR}/advfilter.1")
set(ADVFILTER_COMPLETION "${PROJECT_BINARY_DIR}/advfilter.bash-completion")
set(ADVFILTER_ZSH_COMPLETION "${PROJECT_BINARY_DIR}/_advfilter")
set(ADVFILTER_FISH_COMPLETION "${PROJECT_BINARY_DIR}/advfilter.fish")
add_custom_command(
  OUTPUT "${ADVFILTER_MAN_PAGE}" "${ADVFILTER_COMPLETION}" "${ADVFILTER_ZSH_COMPLETION}"
         "${ADVFILTER_FISH_COMPLETION}"
  COMMAND bash "${PROJECT_SOURCE_DIR}/cmake/help-files.sh" "$<TARGET_FILE:advfilter>"
          "${ADVFILTER_MAN_PAGE}" "${ADVFILTER_COMPLETION}" "${ADVFILTER_ZSH_COMPLETION}"
          "${ADVFILTER_FISH_COMPLETION}"
  DEPENDS advfilter "${PROJECT_SOURCE_DIR}/cmake/help-files.sh"
  COMMENT "Writing the man page and the completions of advfilter"
  VERBATIM)
add_custom_target(advfilter_help_files ALL
  DEPENDS "${ADVFILTER_MAN_PAGE}" "${ADVFILTER_COMPLETION}" "${ADVFILTER_ZSH_COMPLETION}"
          "${ADVFILTER_FISH_COMPLETION}")
install(FILES "${ADVFILTER_MAN_PAGE}" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
install(FILES "${ADVFILTER_COMPLETION}" DESTINATION "${CMAKE_INSTALL_DATADIR}/bash-completion/completions"
        RENAME advfilter)
install(FILES "${ADVFILTER_ZSH_COMPLETION}" DESTINATION "${CMAKE_INSTALL_DATADIR}/zsh/site-functions")
install(FILES "${ADVFILTER_FISH_COMPLETION}" DESTINATION "${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d")
