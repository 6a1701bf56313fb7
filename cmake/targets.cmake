# Helpers for the project's own targets.

# How every Windows program of the project is linked, the shipped ones and
# the tests alike: the hardening a binary review reads in the header
# (tests/win/executable_headers_test.cpp holds it; docs/building.md says
# what this toolchain cannot give). ASLR with the relocations it needs, DEP,
# Terminal Server aware; 64-bit: high-entropy ASLR; 32-bit: no SE handler
# in the image (GNU ld writes no SafeSEH table, and the image registers no
# handler). Named even where ld sets them by default.
if(WIN32)
  set(KOLVAR_HARDENED_LINK -Wl,--dynamicbase,--enable-reloc-section,--nxcompat,--tsaware)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    list(APPEND KOLVAR_HARDENED_LINK -Wl,--high-entropy-va)
  else()
    list(APPEND KOLVAR_HARDENED_LINK -Wl,--no-seh)
  endif()
endif()

# kolvar_folder_headers(<out-var>): the include folder that holds the current
# source folder's own headers, and no other: <tree>/include/<folder>/ with a
# link <folder>/<header> for each header directly in the folder (a subfolder
# is a layer of its own). Includes stay written as "folder/file.h"; a target
# reaches only the folders of the targets it links, so an include against
# the layers' direction does not compile.
function(kolvar_folder_headers out)
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  string(REPLACE "/" "." name ${folder})
  set(root ${PROJECT_BINARY_DIR}/include/${name})
  get_property(made GLOBAL PROPERTY KOLVAR_HEADERS_${name} SET)
  if(NOT made)
    set_property(GLOBAL PROPERTY KOLVAR_HEADERS_${name} ON)
    # Made afresh, so a header removed from the folder is gone here too.
    file(REMOVE_RECURSE ${root})
    file(MAKE_DIRECTORY ${root}/${folder})
    file(GLOB headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
    foreach(header ${headers})
      get_filename_component(file ${header} NAME)
      file(CREATE_LINK ${header} ${root}/${folder}/${file} SYMBOLIC)
    endforeach()
  endif()
  set(${out} ${root} PARENT_SCOPE)
endfunction()

# kolvar_own_target(<target>): what every target of this project gets: its
# folder's headers (published to what links a library), the warnings, and
# in Windows trees a section per function, the stack protector and, for a
# program, the hardened link. A header-only library gets only its headers.
function(kolvar_own_target target)
  kolvar_folder_headers(headers)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE ${headers})
    return()
  elseif(type STREQUAL "EXECUTABLE")
    target_include_directories(${target} PRIVATE ${headers})
    target_link_options(${target} PRIVATE ${KOLVAR_HARDENED_LINK})
  else()
    target_include_directories(${target} PUBLIC ${headers})
  endif()
  target_link_libraries(${target} PRIVATE kolvar_warnings)
  # Reproducible: source paths are written relative to the source tree.
  target_compile_options(${target} PRIVATE -ffile-prefix-map=${PROJECT_SOURCE_DIR}=.)
  if(WIN32)
    # Small code: each function in its own section, so the linker drops the unused.
    target_compile_options(${target} PRIVATE -ffunction-sections -fdata-sections)
    # A guard in each frame that holds an array or a local whose address is
    # taken, checked on return; the guard is the project's own
    # (win32/stack_guard.cpp), so the toolchain's libssp is never linked.
    target_compile_options(${target} PRIVATE -fstack-protector-strong)
    if(NOT target STREQUAL kolvar_stack_guard)
      target_link_libraries(${target} PRIVATE kolvar_stack_guard)
    endif()
  endif()
endfunction()

# kolvar_unicode_program(<target>): a Windows program whose entry is
# wWinMain, statically linked, with the linker's map beside it
# (<program>.map): the release's notices and bill of materials name what it
# lists. Writing the map changes nothing in the program.
function(kolvar_unicode_program target)
  target_compile_options(${target} PRIVATE -municode)
  target_link_options(${target} PRIVATE ${KOLVAR_STATIC_LINK} -municode
    "LINKER:-Map,$<TARGET_FILE:${target}>.map")
endfunction()
