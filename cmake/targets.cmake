# Helpers for the project's own targets.

# kolvar_own_target(<target>): the flags every target of this project gets.
function(kolvar_own_target target)
  target_link_libraries(${target} PRIVATE kolvar_warnings)
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  if(WIN32)
    # Small code: each function in its own section, so the linker drops the unused.
    target_compile_options(${target} PRIVATE -ffunction-sections -fdata-sections)
  endif()
endfunction()

# kolvar_unicode_program(<target>): a Windows program whose entry is
# wWinMain, statically linked.
function(kolvar_unicode_program target)
  target_compile_options(${target} PRIVATE -municode)
  target_link_options(${target} PRIVATE ${KOLVAR_STATIC_LINK} -municode)
endfunction()
